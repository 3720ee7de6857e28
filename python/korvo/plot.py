"""Drawing a korvosim record: the loads the external code sent and the
motion the solver sent, over the time of the run.

    python3 -m korvo.plot RECORD [-o OUT.png] [--nodes 0,3,7] [--modes 0-2]
                          [--max-lines N] [--dt SECONDS] [--from T] [--to T]

The loads go in the left column, one panel per kind (reference-node force
and moment, node forces and moments, generalised forces); when the record
has the kinematics (korvosim --record-sent), the motion goes beside them in
the right column, panel by panel: displacement beside force, the turn
from the first message beside moment, under it the angular velocity, and
modal coordinates beside generalised forces.  So a two-way run shows cause
and effect in one picture.  Every axis says its unit.

The turn is each step's own turn added on to the turn before, in global
axes, whatever orientation form was sent: the integral of the angular
velocity.  It is continuous for any motion (it moves in a message by that
message's own turn, however the axis wanders), and for a turn about a fixed
axis it is the rotation vector of R R0^T, going on past a half turn and a
whole one.  A rotation vector itself cannot be drawn so: where a turn
whose axis wanders passes a whole turn, its axis, and with it the vector
of length 2 pi, swings round in a single step.

The x-axis is time: t = (s+1)*dt for step s, with the time step the record
holds (korvosim writes it) or --dt, or else the step number.  The
iterations of a step are spread over the step, the last one at the step
itself, so that a step's convergence shows as a run of points; a panel at
the foot gives the iterations of each step.  Messages without loads (a bare
GOTO_NEXT_STEP) leave a gap in the loads only.  --from and --to draw a
window of the run, in the x-axis' unit.

--nodes and --modes choose the nodes or modes to draw (0,3,7 or 0-9, at
most MAX_CHOSEN); without them at most --max-lines (default 8) are drawn,
spread evenly over all, and the panel says which.  A node has one colour in
every panel, its x, y and z components the line styles; beyond ten nodes
the colours run along a scale instead of a legend.  Writes a PNG (default:
the record's name with .png) and prints its path.  Needs only matplotlib's
Agg renderer.
"""

import argparse
import math
import os
import sys

import numpy as np
from matplotlib import cm, colors
from matplotlib.backends.backend_agg import FigureCanvasAgg
from matplotlib.figure import Figure
from matplotlib.lines import Line2D

from . import rotation as _rot
from . import record as _record

__all__ = ["OptionError", "figure", "figure_size", "layout", "main", "plot_record", "turns"]

# The rows of the picture: (loads, motion), each (an item, or a list of
# items of which the first the record has is drawn; its title; the y-axis'
# label with the unit), or None for no panel.
ROWS = [
    (("ref_f", "reference node: force", "force (N)"),
     (["k_ref_x"], "reference node: displacement", "displacement (m)")),
    (("ref_m", "reference node: moment", "moment (N m)"),
     (["k_ref_theta", "k_ref_r", "k_ref_euler123"], "reference node: orientation", "turn (rad)")),
    (None, (["k_ref_omega"], "reference node: angular velocity", "angular velocity (rad/s)")),
    (("node_f", "node forces", "force (N)"), (["k_node_x"], "node displacements", "displacement (m)")),
    (("node_m", "node moments", "moment (N m)"),
     (["k_node_theta", "k_node_r", "k_node_euler123"], "node orientations", "turn (rad)")),
    (None, (["k_node_omega"], "node angular velocities", "angular velocity (rad/s)")),
    (("mode_p", "generalised forces p", "p"), (["k_mode_q"], "modal coordinates q", "q")),
]
COMPONENTS = ("x", "y", "z")
STYLES = ("-", "--", ":")
ORIENTATION = ("theta", "r", "euler123")      # the forms korvosim sends
ROW_HEIGHT = 2.4        # inches per row of panels
FOOT_HEIGHT = 1.6       # the iterations panel
TOP = 0.9               # title
DPI = 100
MAX_CHOSEN = 1000       # nodes or modes --nodes and --modes may name
LARGEST = 1e300         # times drawn at most; matplotlib's own arithmetic overflows near 1e308
BAR_PIXELS = 8          # below this many pixels per step the gaps between bars beat with the pixels


class OptionError(ValueError):
    """A time step or window that cannot make an x-axis of the record (its
    times overflow); the text names the option."""


def layout(rec):
    """The panels a Record gives: a list of rows (loads, motion), each an
    item name or None; empty when there is nothing to draw."""
    rows = []
    for load, (motions, _, _) in ROWS:
        left = load[0] if load and load[0] in rec.items else None
        right = next((m for m in motions if m in rec.items), None)
        if left or right:
            rows.append((left, right))
    return rows


def figure_size(rows, columns):
    """The picture's (width, height) in inches for that many rows and columns."""
    return (10.0 if columns == 1 else 17.0), TOP + ROW_HEIGHT * rows + FOOT_HEIGHT


def plot_record(rec, output, nodes=None, modes=None, max_lines=8, dt=None, title=None, start=None, stop=None):
    """Draws a Record (korvo.record.read) into the PNG file output; the
    arguments as figure's.  Returns output."""
    figure(rec, nodes, modes, max_lines, dt, title, start, stop).savefig(output, format="png")
    return output


def figure(rec, nodes=None, modes=None, max_lines=8, dt=None, title=None, start=None, stop=None):
    """The picture of a Record, a matplotlib Figure (Agg canvas).

    nodes, modes: the indices to draw (None: at most max_lines, evenly
    spread); dt: the time step in seconds (None: the record's, rec.dt,
    and without one the x-axis counts steps); start, stop: the window of
    the x-axis to draw, in its unit (None: from the first message, to the
    last).  Raises ValueError when the record has nothing to draw, nothing
    in the window, or has no node or mode asked for (the text names the
    option); OptionError when the times overflow with that time step.
    """
    rows = layout(rec)
    if not rows or len(rec) == 0:
        raise ValueError("the record has no loads or motion to draw")
    dt = _time_step(rec, dt)
    chosen = {"node": _chosen(rec, "node", nodes, max_lines), "mode": _chosen(rec, "mode", modes, max_lines)}
    x = _times(rec, dt)
    keep = _window(x, start, stop, dt)
    columns = 1 if all(r[1] is None for r in rows) else 2
    if all(r[0] is None for r in rows):
        columns = 1
    width, height = figure_size(len(rows), columns)
    fig = Figure(figsize=(width, height), dpi=DPI)
    FigureCanvasAgg(fig)
    grid = fig.add_gridspec(len(rows) + 1, columns, height_ratios=[ROW_HEIGHT] * len(rows) + [FOOT_HEIGHT * 0.7],
                            left=0.07 if columns == 2 else 0.09, right=0.88 if columns == 2 else 0.8,
                            top=1 - TOP / height, bottom=0.45 / height, hspace=0.45, wspace=0.35)
    axes = []
    for r, pair in enumerate(rows):
        for c, item in enumerate(pair if columns == 2 else [p for p in pair if p] or [None]):
            ax = fig.add_subplot(grid[r, c], sharex=axes[0] if axes else None)
            axes.append(ax)
            if item is None:
                ax.set_axis_off()
                continue
            _panel(ax, rec, item, x, keep, chosen)
    for c in range(columns):    # under each column, so that each has its time axis
        _iterations(fig.add_subplot(grid[len(rows), c], sharex=axes[0]), rec, dt, keep)
    for ax in axes:
        ax.tick_params(labelbottom=False)
    if start is not None or stop is not None:
        axes[0].set_xlim(start, stop)
    fig.suptitle(title or _describe(rec, dt), fontsize=11)
    return fig


def _time_step(rec, dt):
    """The time step to draw with: dt, else the record's; None for steps."""
    if dt is None:
        dt = getattr(rec, "dt", None)
        if dt is not None and not (0 < dt < math.inf):
            raise ValueError("the record's time step %r is not a positive number of seconds" % dt)
    return dt


def _window(x, start, stop, dt):
    """The messages inside the window [start, stop] of the x-axis."""
    unit = "steps" if dt is None else "s"
    if dt is not None and not np.abs(x).max() <= LARGEST:
        raise OptionError("the time step %r s puts the record's last steps beyond %g s" % (dt, LARGEST))
    keep = np.ones(len(x), dtype=bool)
    if start is not None:
        keep &= x >= start
    if stop is not None:
        keep &= x <= stop
    if not keep.any():
        raise ValueError("%s: the record has no message there (its messages are at %.6g to %.6g %s)" % (
            " ".join("%s %.6g" % (o, v) for o, v in (("--from", start), ("--to", stop)) if v is not None),
            x.min(), x.max(), unit))
    return keep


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
        raise ValueError("%s %s: the record has %ss 0 to %d" % (option, _spans(outside), kind, count - 1))
    return list(wanted)


def _spans(numbers):
    """Sorted whole numbers as text, runs of three or more as ranges: '1,5-9'."""
    parts, first = [], 0
    for k in range(1, len(numbers) + 1):
        if k == len(numbers) or numbers[k] != numbers[k - 1] + 1:
            run = numbers[first:k]
            parts += ["%d-%d" % (run[0], run[-1])] if len(run) >= 3 else [str(n) for n in run]
            first = k
    return ",".join(parts)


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
    if dt is None:
        return x
    with np.errstate(over="ignore"):
        return (x + 1) * dt


def _panel(ax, rec, item, x, keep, chosen):
    kind = _kind(item)
    values = rec[item]
    form = item.rsplit("_", 1)[1]
    what = ""
    if item in ("k_ref_x", "k_node_x"):
        values = values - _first(values, kind != "ref")
        what = " from the first message"
    elif form in ORIENTATION and item.startswith("k_"):
        if kind == "ref":
            values = turns(_rot.to_mat(values, "mat" if form == "r" else form), rec.steps)
        else:   # the nodes drawn only: a turn costs a pass over the messages
            shown = [k for k in chosen[kind] if k < values.shape[1]]
            drawn = np.full(values.shape[:2] + (3,), np.nan)
            drawn[:, shown] = turns(_rot.to_mat(values[:, shown], "mat" if form == "r" else form), rec.steps)
            values = drawn
        what = ": turn from the first message (global axes)"
    title = _title(item) + what
    x, values = x[keep], values[keep]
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
    ax.set_ylabel(_unit(item), fontsize=8)
    ax.grid(True, alpha=0.3)


def _title(item):
    for load, (motions, caption, _) in ROWS:
        if load and item == load[0]:
            return load[1]
        if item in motions:
            return caption
    return item


def _unit(item):
    for load, (motions, _, unit) in ROWS:
        if load and item == load[0]:
            return load[2]
        if item in motions:
            return unit
    return ""


def _first(values, per_node):
    """The value in the first message that has it: values (messages, ...)
    of the reference node give (...), values (messages, nodes, ...) give
    each node's, (nodes, ...)."""
    if not per_node:
        rows = np.flatnonzero(~np.isnan(values).reshape(len(values), -1).any(axis=1))
        return values[rows[0]] if len(rows) else np.zeros(values.shape[1:])
    has = ~np.isnan(values).reshape(values.shape[:2] + (-1,)).any(axis=2)
    return values[np.argmax(has, axis=0), np.arange(values.shape[1])]


def turns(matrices, steps):
    """The turn of each message from the first, as drawn: matrices
    (messages, ..., 3, 3) of one body or of each node, steps the step of
    each message; returns (messages, ..., 3), NaN where a message has no
    orientation.

    A message's turn is that of the last message of the step before (the
    one its step starts from) plus the rotation vector of its own turn
    from there, R R_before^T: a sum of small turns in global axes, which
    moves in a message by that message's turn whatever the motion.  The
    messages of the first step are measured from the first message.
    """
    messages = len(matrices)
    shape = matrices.shape[1:-2]
    r_all = matrices.reshape(messages, -1, 3, 3)
    bodies = r_all.shape[1]
    out = np.full((messages, bodies, 3), np.nan)
    start_r, start_t = np.full((bodies, 3, 3), np.nan), np.zeros((bodies, 3))
    last_r, last_t = start_r.copy(), start_t.copy()
    step = None
    for m in range(messages):
        if steps[m] != step:
            step = steps[m]
            start_r, start_t = last_r.copy(), last_t.copy()
        r = r_all[m]
        has = np.isfinite(r).all(axis=(1, 2))
        new = has & np.isnan(start_r).any(axis=(1, 2))
        start_r[new], start_t[new] = r[new], 0.0
        t = start_t[has] + _rot.mat_to_theta(r[has] @ np.swapaxes(start_r[has], -1, -2))
        out[m, has] = t
        last_r[has], last_t[has] = r[has], t
    return out.reshape((messages,) + shape + (3,))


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


def _iterations(ax, rec, dt, keep):
    steps, counts = np.unique(rec.steps[keep], return_counts=True)
    scale = 1.0 if dt is None else dt
    fig = ax.figure
    pixels = ax.get_position().width * fig.get_figwidth() * fig.dpi
    if pixels / (steps[-1] - steps[0] + 1) >= BAR_PIXELS:
        ax.bar((steps + (0 if dt is None else 1)) * scale, counts, width=0.8 * scale, color="0.55")
    else:
        # Bars a few pixels apart beat with the pixels (moire), and each bar
        # is an artist of its own: one outline without gaps instead.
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


def _describe(rec, dt):
    parts = []
    n = rec.negotiation
    if n is not None:
        kind = "modal" if n.flags & 0x1 else "nodal"
        parts.append("%s coupling, %d %s%s" % (kind, n.count, "modes" if kind == "modal" else "nodes",
                                              " + reference node" if n.flags & 0x4 else ""))
    steps = len(set(rec.steps.tolist()))
    parts.append("%d messages in %d time step%s" % (len(rec), steps, "" if steps == 1 else "s"))
    if dt is not None:
        parts.append("dt %.6g s" % dt)
    if rec.end is not None:
        parts.append("end: " + rec.end)
    return "; ".join(parts)


def indices(text):
    """The argument of --nodes and --modes: '0,3,7', '0-9' or both mixed,
    naming at most MAX_CHOSEN numbers."""
    spans = []
    try:
        for part in text.split(","):
            first, dash, last = part.strip().partition("-")
            if not first.strip().isdigit() or (dash and not last.strip().isdigit()):
                raise ValueError
            lo = int(first)
            hi = int(last) if dash else lo
            if hi < lo:
                raise ValueError
            spans.append((lo, hi))
    except ValueError:
        raise argparse.ArgumentTypeError("%r is not a list of numbers from 0 such as 0,3,7 or 0-9" % text) from None
    # Counted before they are listed: a range of a billion is refused
    # without a list of a billion.
    count, end = 0, -1
    for lo, hi in sorted(spans):
        count += max(0, hi - max(lo, end + 1) + 1)
        end = max(end, hi)
    if count > MAX_CHOSEN:
        raise argparse.ArgumentTypeError("%r names %d; at most %d can be drawn" % (text, count, MAX_CHOSEN))
    return sorted({k for lo, hi in spans for k in range(lo, hi + 1)})


def _positive(text):
    try:
        value = float(text)
    except ValueError:
        value = 0.0
    if not value > 0 or value == math.inf:
        raise argparse.ArgumentTypeError("%r is not a positive number of seconds" % text)
    return value


def _finite(text):
    try:
        value = float(text)
    except ValueError:
        value = math.nan
    if not abs(value) <= LARGEST:
        raise argparse.ArgumentTypeError("%r is not a number from -%g to %g" % (text, LARGEST, LARGEST))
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
    parser.add_argument("--nodes", type=indices, metavar="LIST",
                        help="the nodes to draw, such as 0,3,7 or 0-9 (at most %d)" % MAX_CHOSEN)
    parser.add_argument("--modes", type=indices, metavar="LIST",
                        help="the modes to draw, such as 0,1 or 0-4 (at most %d)" % MAX_CHOSEN)
    parser.add_argument("--max-lines", type=_at_least_one, default=8, metavar="N",
                        help="without --nodes or --modes, draw at most N of them, evenly spread (default 8)")
    parser.add_argument("--dt", type=_positive, metavar="SECONDS",
                        help="the time step, for an x-axis in seconds (default: the record's, which korvosim "
                             "writes; without one the x-axis counts steps)")
    parser.add_argument("--from", dest="start", type=_finite, metavar="T",
                        help="draw from this time on (seconds, or steps without a time step)")
    parser.add_argument("--to", dest="stop", type=_finite, metavar="T",
                        help="draw up to this time (seconds, or steps without a time step)")
    args = parser.parse_args(argv)
    if args.start is not None and args.stop is not None and not args.start < args.stop:
        parser.error("argument --to: %r is not after --from %r" % (args.stop, args.start))
    output = args.output or os.path.splitext(args.record)[0] + ".png"
    try:
        rec = _record.read(args.record)
        recorded = getattr(rec, "dt", None)
        if args.dt is not None and recorded is not None and args.dt != recorded:
            print("korvo.plot: --dt %r s instead of the record's time step %r s" % (args.dt, recorded), file=sys.stderr)
        plot_record(rec, output, args.nodes, args.modes, args.max_lines, args.dt, start=args.start, stop=args.stop)
    except OptionError as e:
        parser.error("argument --dt: %s" % e if args.dt is not None else str(e))
    except (OSError, ValueError) as e:
        print("korvo.plot: %s" % e, file=sys.stderr)
        return 1
    print(output)
    return 0


if __name__ == "__main__":
    sys.exit(main())
