"""Drawing a korvosim record: the loads the external code sent and the
motion the solver sent, over the time steps of the run.

    python3 -m korvo.plot RECORD [-o OUT.png] [--nodes 0,3,7] [--modes 0-2]
                          [--max-lines N] [--dt SECONDS]

The loads go in the left column, one panel per kind (reference-node force
and moment, node forces and moments, generalised forces); when the record
has the kinematics (korvosim --record-sent), the motion goes beside them in
the right column, panel by panel: displacement beside force, the turn
from the first message (a rotation vector, whatever orientation form was
sent) beside moment, modal coordinates beside generalised forces.  So a two-way
run shows cause and effect in one picture.

The x-axis is time: the time step (from 0), or with --dt the time
t = (s+1)*dt that step s sends.  The iterations of a step are spread over
the step, the last one at the step itself, so that a step's convergence
shows as a run of points; a panel at the foot gives the iterations of each
step.  Messages without loads (a bare GOTO_NEXT_STEP) leave a gap in the
loads only.

--nodes and --modes choose the nodes or modes to draw (0,3,7 or 0-9);
without them at most --max-lines (default 8) are drawn, spread evenly over
all, and the panel says which.  A node has one colour in every panel, its
x, y and z components the line styles; beyond ten nodes the colours run
along a scale instead of a legend.  Writes a PNG (default: the record's name
with .png) and prints its path.  Needs only matplotlib's Agg renderer.
"""

import argparse
import os
import sys

import numpy as np
from matplotlib import cm, colors
from matplotlib.backends.backend_agg import FigureCanvasAgg
from matplotlib.figure import Figure
from matplotlib.lines import Line2D

from . import record as _record

__all__ = ["figure", "figure_size", "layout", "main", "plot_record"]

# The rows of the picture: (loads, motion), each an item or a list of items
# of which the first the record has is drawn, with its title.
ROWS = [
    (("ref_f", "reference node: force"), (["k_ref_x"], "reference node: displacement")),
    (("ref_m", "reference node: moment"), (["k_ref_theta", "k_ref_r", "k_ref_euler123"], "reference node: orientation")),
    (("node_f", "node forces"), (["k_node_x"], "node displacements")),
    (("node_m", "node moments"), (["k_node_theta", "k_node_r", "k_node_euler123"], "node orientations")),
    (("mode_p", "generalised forces p"), (["k_mode_q"], "modal coordinates q")),
]
COMPONENTS = ("x", "y", "z")
STYLES = ("-", "--", ":")
ORIENTATION = ("theta", "r", "euler123")      # the forms korvosim sends
ROW_HEIGHT = 2.4        # inches per row of panels
FOOT_HEIGHT = 1.6       # the iterations panel
TOP = 0.9               # title
DPI = 100


def layout(rec):
    """The panels a Record gives: a list of rows (loads, motion), each an
    item name or None; empty when there is nothing to draw."""
    rows = []
    for (load, _), (motions, _) in ROWS:
        left = load if load in rec.items else None
        right = next((m for m in motions if m in rec.items), None)
        if left or right:
            rows.append((left, right))
    return rows


def figure_size(rows, columns):
    """The picture's (width, height) in inches for that many rows and columns."""
    return (10.0 if columns == 1 else 17.0), TOP + ROW_HEIGHT * rows + FOOT_HEIGHT


def plot_record(rec, output, nodes=None, modes=None, max_lines=8, dt=None, title=None):
    """Draws a Record (korvo.record.read) into the PNG file output; the
    arguments as figure's.  Returns output."""
    figure(rec, nodes, modes, max_lines, dt, title).savefig(output, format="png")
    return output


def figure(rec, nodes=None, modes=None, max_lines=8, dt=None, title=None):
    """The picture of a Record, a matplotlib Figure (Agg canvas).

    nodes, modes: the indices to draw (None: at most max_lines, evenly
    spread); dt: the time step, for an x-axis in seconds.  Raises
    ValueError when the record has nothing to draw or has no node or mode
    asked for (the text names the option).
    """
    rows = layout(rec)
    if not rows or len(rec) == 0:
        raise ValueError("the record has no loads or motion to draw")
    chosen = {"node": _chosen(rec, "node", nodes, max_lines), "mode": _chosen(rec, "mode", modes, max_lines)}
    columns = 1 if all(r[1] is None for r in rows) else 2
    if all(r[0] is None for r in rows):
        columns = 1
    width, height = figure_size(len(rows), columns)
    fig = Figure(figsize=(width, height), dpi=DPI)
    FigureCanvasAgg(fig)
    grid = fig.add_gridspec(len(rows) + 1, columns, height_ratios=[ROW_HEIGHT] * len(rows) + [FOOT_HEIGHT * 0.7],
                            left=0.07 if columns == 2 else 0.09, right=0.88 if columns == 2 else 0.8,
                            top=1 - TOP / height, bottom=0.45 / height, hspace=0.45, wspace=0.35)
    x = _times(rec, dt)
    axes = []
    for r, pair in enumerate(rows):
        for c, item in enumerate(pair if columns == 2 else [p for p in pair if p] or [None]):
            ax = fig.add_subplot(grid[r, c], sharex=axes[0] if axes else None)
            axes.append(ax)
            if item is None:
                ax.set_axis_off()
                continue
            _panel(ax, rec, item, x, chosen)
    for c in range(columns):    # under each column, so that each has its time axis
        _iterations(fig.add_subplot(grid[len(rows), c], sharex=axes[0]), rec, dt)
    for ax in axes:
        ax.tick_params(labelbottom=False)
    fig.suptitle(title or _describe(rec), fontsize=11)
    return fig


def _chosen(rec, kind, wanted, max_lines):
    """The node or mode indices to draw; ValueError for one the record lacks."""
    count = max([rec[k].shape[1] for k in rec.items if _kind(k) == kind] or [0])
    option = "--%ss" % kind
    if wanted is None:
        if count <= max_lines:
            return list(range(count))
        return sorted(set(np.linspace(0, count - 1, max_lines).round().astype(int).tolist()))
    if count == 0:
        raise ValueError("%s: the record has no %ss" % (option, kind))
    outside = [k for k in wanted if k >= count]
    if outside:
        raise ValueError("%s %s: the record has %ss 0 to %d" % (option, ",".join(map(str, outside)), kind, count - 1))
    return list(wanted)


def _kind(item):
    if item.startswith(("ref_", "k_ref_")):
        return "ref"
    return "mode" if "mode_" in item else "node"


def _times(rec, dt):
    """Where each message goes on the x-axis: the iterations of step s
    spread over (s-1, s], the last at s; with dt, t = (x+1)*dt."""
    steps, where, counts = np.unique(rec.steps, return_inverse=True, return_counts=True)
    order = np.argsort(where, kind="stable")
    rank = np.empty(len(order), dtype=np.int64)    # the message's place within its step
    rank[order] = np.arange(len(order)) - np.repeat(np.cumsum(counts) - counts, counts)
    x = steps[where] - 1 + (rank + 1) / counts[where]
    return x if dt is None else (x + 1) * dt


def _panel(ax, rec, item, x, chosen):
    kind = _kind(item)
    values = rec[item]
    form = item.rsplit("_", 1)[1]
    what = ""
    if item in ("k_ref_x", "k_node_x"):
        values = values - _first(values, kind != "ref")
        what = " from the first message"
    elif form in ORIENTATION and item.startswith("k_"):
        matrices = values if form == "r" else (_from_theta if form == "theta" else _from_euler123)(values)
        values = _unwrapped(_rotation_vector(matrices @ np.swapaxes(_first(matrices, kind != "ref"), -1, -2)))
        what = " from the first message, rotation vector"
    title = _title(item) + what
    if kind == "ref":
        for c in range(values.shape[-1]):
            _line(ax, x, values[:, c], STYLES[c % 3], "C0", COMPONENTS[c])
        ax.legend(loc="center left", bbox_to_anchor=(1.01, 0.5), fontsize=7, frameon=False, handlelength=3)
    else:
        show = [k for k in chosen[kind] if k < values.shape[1]]
        palette = _colours(show)
        for k in show:
            if values.ndim == 2:
                _line(ax, x, values[:, k], "-", palette[k], "%s %d" % (kind, k), 0.6 if len(show) > 10 else None)
            else:
                for c in range(values.shape[2]):
                    _line(ax, x, values[:, k, c], STYLES[c % 3], palette[k], None, 0.6 if len(show) > 10 else None)
        _legend(ax, kind, show, palette, values.ndim == 3)
        title += _which(kind, show, values.shape[1])
    ax.set_title(title, loc="left", fontsize=9)
    ax.grid(True, alpha=0.3)


def _title(item):
    for (load, caption), (motions, motion_caption) in ROWS:
        if item == load:
            return caption
        if item in motions:
            return motion_caption
    return item


def _first(values, per_node):
    """The value in the first message that has it: values (messages, ...)
    of the reference node give (...), values (messages, nodes, ...) give
    each node's, (nodes, ...)."""
    if not per_node:
        rows = np.flatnonzero(~np.isnan(values).reshape(len(values), -1).any(axis=1))
        return values[rows[0]] if len(rows) else np.zeros(values.shape[1:])
    has = ~np.isnan(values).reshape(values.shape[:2] + (-1,)).any(axis=2)
    return values[np.argmax(has, axis=0), np.arange(values.shape[1])]


def _rotation_vector(r):
    """The rotation vectors of rotation matrices (..., 3, 3)."""
    cos = np.clip((np.trace(r, axis1=-2, axis2=-1) - 1) / 2, -1, 1)
    angle = np.arccos(cos)
    axis = np.stack([r[..., 2, 1] - r[..., 1, 2], r[..., 0, 2] - r[..., 2, 0], r[..., 1, 0] - r[..., 0, 1]], axis=-1)
    sin = np.sin(angle)
    with np.errstate(invalid="ignore", divide="ignore"):
        scale = np.where(sin > 1e-12, angle / (2 * np.where(sin > 1e-12, sin, 1)), 0.5)
    return axis * scale[..., None]


def _unwrapped(values):
    """Rotation vectors as continuous curves over the messages: where a
    turn passes pi its vector jumps to the opposite one; it goes on along
    its axis instead."""
    out = values.copy()
    previous = None
    for m in range(len(out)):
        v = out[m]
        if previous is not None:
            length = np.linalg.norm(v, axis=-1, keepdims=True)
            with np.errstate(invalid="ignore", divide="ignore"):
                unit = np.where(length > 0, v / np.where(length > 0, length, 1), 0)
            turns = np.round((np.sum(previous * unit, axis=-1, keepdims=True) - length) / (2 * np.pi))
            moved = (length + 2 * np.pi * turns) * unit
            v = np.where(np.isfinite(moved).all(axis=-1, keepdims=True) & (length > 0), moved, v)
            out[m] = v
        previous = v if previous is None else np.where(np.isnan(v), previous, v)
    return out


def _from_theta(theta):
    """Rotation matrices of rotation vectors (..., 3): Rodrigues' formula."""
    angle = np.linalg.norm(theta, axis=-1)[..., None, None]
    k = np.zeros(theta.shape + (3,))
    k[..., 0, 1], k[..., 0, 2], k[..., 1, 2] = -theta[..., 2], theta[..., 1], -theta[..., 0]
    k = k - np.swapaxes(k, -1, -2)
    with np.errstate(invalid="ignore", divide="ignore"):
        a = np.where(angle > 1e-8, np.sin(angle) / np.where(angle > 0, angle, 1), 1.0)
        b = np.where(angle > 1e-8, (1 - np.cos(angle)) / np.where(angle > 0, angle, 1) ** 2, 0.5)
    return np.eye(3) + a * k + b * (k @ k)


def _from_euler123(angles):
    """Rotation matrices of Euler angles 1-2-3 (..., 3): R1(a1) R2(a2) R3(a3)."""
    c, s = np.cos(angles), np.sin(angles)
    one, zero = np.ones(angles.shape[:-1]), np.zeros(angles.shape[:-1])

    def matrix(rows):
        return np.stack([np.stack(r, axis=-1) for r in rows], axis=-2)

    r1 = matrix([[one, zero, zero], [zero, c[..., 0], -s[..., 0]], [zero, s[..., 0], c[..., 0]]])
    r2 = matrix([[c[..., 1], zero, s[..., 1]], [zero, one, zero], [-s[..., 1], zero, c[..., 1]]])
    r3 = matrix([[c[..., 2], -s[..., 2], zero], [s[..., 2], c[..., 2], zero], [zero, zero, one]])
    return r1 @ r2 @ r3


def _colours(show):
    """A colour for each node or mode shown: the ten of the default cycle,
    or beyond ten, the node's number along a colour scale."""
    if len(show) <= 10:
        return {k: "C%d" % i for i, k in enumerate(show)}
    norm = _norm(show)
    return {k: colors.to_hex(SCALE(norm(k))) for k in show}


def _norm(show):
    return colors.Normalize(show[0], max(show[-1], show[0] + 1))


SCALE = colors.ListedColormap(cm.viridis(np.linspace(0, 0.95, 256)))


def _legend(ax, kind, show, palette, components):
    """One entry per node or mode (its colour) and one per component (its
    style); beyond ten nodes a colour scale beside the panel stands for the
    nodes, and the panel keeps its width."""
    handles = []
    if len(show) <= 10:
        handles += [Line2D([], [], color=palette[k], label="%s %d" % (kind, k)) for k in show]
    if components:
        handles += [Line2D([], [], color="0.3", linestyle=STYLES[c], label=COMPONENTS[c]) for c in range(3)]
    many = len(show) > 10
    if handles:
        ax.legend(handles=handles, loc="center left", bbox_to_anchor=(1.1 if many else 1.01, 0.5), fontsize=7,
                  frameon=False, handlelength=2.5, ncol=1 if len(handles) <= 14 else 2)
    if many:
        bar = ax.figure.colorbar(cm.ScalarMappable(norm=_norm(show), cmap=SCALE), cax=ax.inset_axes([1.015, 0, 0.02, 1]))
        bar.set_label(kind, fontsize=7, labelpad=1)
        bar.ax.tick_params(labelsize=6)


def _which(kind, show, count):
    if len(show) == count:
        return ""
    if len(show) <= 6:
        return " (%ss %s of %d)" % (kind, ", ".join(map(str, show)), count)
    return " (%d of %d %ss)" % (len(show), count, kind)


def _line(ax, x, y, style, colour, label, width=None):
    # Messages without the item (a bare GOTO_NEXT_STEP sends no loads) are
    # skipped, so that the line joins the messages that have it.
    has = ~np.isnan(y)
    # Dots mark the messages while they stay apart; many lines go without.
    ax.plot(x[has], y[has], style, marker="." if has.sum() <= 200 and width is None else None, markersize=3,
            linewidth=1.0 if width is None else width, color=colour, label=label)


def _iterations(ax, rec, dt):
    steps, counts = np.unique(rec.steps, return_counts=True)
    at = steps if dt is None else (steps + 1) * dt
    if len(steps) <= 500:
        ax.bar(at, counts, width=0.8 if dt is None else 0.8 * dt, color="0.55")
    else:   # one outline for a long run: a bar each would take minutes to draw
        every = np.zeros(steps[-1] - steps[0] + 1)
        every[steps - steps[0]] = counts
        edges = np.arange(steps[0], steps[-1] + 2) - 0.5
        ax.stairs(every, edges if dt is None else (edges + 1) * dt, fill=True, color="0.55")
    ax.set_ylabel("iterations", fontsize=8)
    ax.set_ylim(0, max(counts.max(), 1) * 1.15)
    ax.grid(True, axis="y", alpha=0.3)
    ax.yaxis.get_major_locator().set_params(integer=True)
    if dt is None:
        ax.set_xlabel("time step (the iterations of a step lead up to it)")
    else:
        ax.set_xlabel("time t = (step + 1) dt, s (the iterations of a step lead up to it)")


def _describe(rec):
    parts = []
    n = rec.negotiation
    if n is not None:
        kind = "modal" if n.flags & 0x1 else "nodal"
        parts.append("%s coupling, %d %s%s" % (kind, n.count, "modes" if kind == "modal" else "nodes",
                                              " + reference node" if n.flags & 0x4 else ""))
    steps = len(set(rec.steps.tolist()))
    parts.append("%d messages in %d time step%s" % (len(rec), steps, "" if steps == 1 else "s"))
    if rec.end is not None:
        parts.append("end: " + rec.end)
    return "; ".join(parts)


def indices(text):
    """The argument of --nodes and --modes: '0,3,7', '0-9' or both mixed."""
    chosen = []
    try:
        for part in text.split(","):
            first, dash, last = part.strip().partition("-")
            lo = int(first)
            hi = int(last) if dash else lo
            if lo < 0 or hi < lo or not first.strip().isdigit() or (dash and not last.strip().isdigit()):
                raise ValueError
            chosen.extend(range(lo, hi + 1))
    except ValueError:
        raise argparse.ArgumentTypeError("%r is not a list of numbers from 0 such as 0,3,7 or 0-9" % text) from None
    return sorted(set(chosen))


def _positive(text):
    try:
        value = float(text)
    except ValueError:
        value = 0.0
    if not value > 0 or value == float("inf"):
        raise argparse.ArgumentTypeError("%r is not a positive number of seconds" % text)
    return value


def _at_least_one(text):
    try:
        value = int(text)
    except ValueError:
        value = 0
    if value < 1:
        raise argparse.ArgumentTypeError("%r is not a whole number of at least 1" % text)
    return value


def main(argv=None):
    """The command line; returns the exit status (0, or 1 after a message;
    a bad option ends with status 2 and the usage)."""
    parser = argparse.ArgumentParser(prog="python3 -m korvo.plot",
                                     description="Draws the loads and the motion of a korvosim record over time.")
    parser.add_argument("record", help="the record file (korvosim --record FILE, with --record-sent for the motion)")
    parser.add_argument("-o", "--output", help="the PNG to write (default: RECORD with .png)")
    parser.add_argument("--nodes", type=indices, metavar="LIST", help="the nodes to draw, such as 0,3,7 or 0-9")
    parser.add_argument("--modes", type=indices, metavar="LIST", help="the modes to draw, such as 0,1 or 0-4")
    parser.add_argument("--max-lines", type=_at_least_one, default=8, metavar="N",
                        help="without --nodes or --modes, draw at most N of them, evenly spread (default 8)")
    parser.add_argument("--dt", type=_positive, metavar="SECONDS",
                        help="the time step, for an x-axis in seconds (korvosim --dt; default: steps)")
    args = parser.parse_args(argv)
    output = args.output or os.path.splitext(args.record)[0] + ".png"
    try:
        rec = _record.read(args.record)
        plot_record(rec, output, args.nodes, args.modes, args.max_lines, args.dt)
    except (OSError, ValueError) as e:
        print("korvo.plot: %s" % e, file=sys.stderr)
        return 1
    print(output)
    return 0


if __name__ == "__main__":
    sys.exit(main())
