"""Drawing a korvosim record: what the external code sent, over the run.

    python3 -m korvo.plot RECORD [-o OUT.png] [--max-lines N]

One panel per kind of load in the record (reference-node force and moment,
node forces and moments, generalised forces) and, when the record has them
(korvosim --record-sent), the modal coordinates the solver sent, each over
the messages of the run, with the time steps marked.  Nodes or modes beyond
--max-lines (default 8) are left out and the panel says so.  Writes a PNG
(default: the record's name with .png) and prints its path.  Needs only
matplotlib's Agg renderer, no display.
"""

import argparse
import os
import sys

import numpy as np
from matplotlib.backends.backend_agg import FigureCanvasAgg
from matplotlib.figure import Figure
from matplotlib.ticker import MaxNLocator

from . import record as _record

__all__ = ["main", "plot_record"]

# (item, panel title, what one line of it is); the order of the panels.
PANELS = [
    ("ref_f", "reference node: force", "ref"),
    ("ref_m", "reference node: moment", "ref"),
    ("node_f", "node forces", "node"),
    ("node_m", "node moments", "node"),
    ("mode_p", "generalised forces p", "mode"),
    ("k_mode_q", "modal coordinates q (sent by the solver)", "mode"),
]
COMPONENTS = ("x", "y", "z")
STYLES = ("-", "--", ":")


def plot_record(rec, output, max_lines=8, title=None):
    """Draws a Record (korvo.record.read) into the PNG file output.

    Returns output.  Raises ValueError when the record has nothing to draw.
    """
    panels = [p for p in PANELS if p[0] in rec.items]
    if not panels or len(rec) == 0:
        raise ValueError("the record has no loads to draw")
    fig = Figure(figsize=(10, 1.2 + 2.6 * len(panels)), dpi=100)
    FigureCanvasAgg(fig)
    axes = fig.subplots(len(panels), 1, sharex=True, squeeze=False)[:, 0]
    messages = np.arange(len(rec))
    for ax, (item, caption, kind) in zip(axes, panels):
        left_out = _draw(ax, messages, rec[item], kind, max_lines)
        ax.set_title(caption + (" (first %d of %d)" % (max_lines, max_lines + left_out) if left_out else ""),
                     loc="left", fontsize=10)
        _mark_steps(ax, rec)
        ax.grid(True, alpha=0.3)
        ax.legend(loc="center left", bbox_to_anchor=(1.01, 0.5), fontsize=7, frameon=False, handlelength=3)
        ax.xaxis.set_major_locator(MaxNLocator(integer=True))
    axes[-1].set_xlabel("message of the run (dotted lines: a new time step begins; "
                        "messages without loads are skipped)")
    fig.suptitle(title or _describe(rec), fontsize=11)
    fig.tight_layout()
    fig.savefig(output, format="png")
    return output


def _draw(ax, messages, values, kind, max_lines):
    """Draws one item; returns how many nodes or modes were left out."""
    if kind == "ref":
        for c in range(values.shape[1]):
            _line(ax, messages, values[:, c], STYLES[c % 3], "C0", COMPONENTS[c])
        return 0
    count = values.shape[1]
    shown = min(count, max_lines)
    for k in range(shown):
        if values.ndim == 2:
            _line(ax, messages, values[:, k], "-", "C%d" % (k % 10), "%s %d" % (kind, k))
        else:
            for c in range(values.shape[2]):
                _line(ax, messages, values[:, k, c], STYLES[c % 3], "C%d" % (k % 10),
                      "%s %d %s" % (kind, k, COMPONENTS[c % 3]))
    return count - shown


def _line(ax, messages, y, style, color, label):
    # Messages without the item (a bare GOTO_NEXT_STEP sends no loads) are
    # skipped, so that the line joins the messages that have it.
    has = ~np.isnan(y)
    ax.plot(messages[has], y[has], style, marker=".", color=color, label=label)


def _mark_steps(ax, rec):
    for m in range(1, len(rec)):
        if rec.steps[m] != rec.steps[m - 1]:
            ax.axvline(m - 0.5, color="0.5", linestyle=":", linewidth=0.8)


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


def main(argv=None):
    """The command line; returns the exit status (0, or 1 after a message)."""
    parser = argparse.ArgumentParser(prog="python3 -m korvo.plot",
                                     description="Draws the loads of a korvosim record over the run.")
    parser.add_argument("record", help="the record file (korvosim --record FILE)")
    parser.add_argument("-o", "--output", help="the PNG to write (default: RECORD with .png)")
    parser.add_argument("--max-lines", type=int, default=8, metavar="N",
                        help="draw at most N nodes or modes per panel (default 8)")
    args = parser.parse_args(argv)
    if args.max_lines < 1:
        parser.error("--max-lines must be at least 1")
    output = args.output or os.path.splitext(args.record)[0] + ".png"
    try:
        rec = _record.read(args.record)
        plot_record(rec, output, args.max_lines, title=None)
    except (OSError, ValueError) as e:
        print("korvo.plot: %s" % e, file=sys.stderr)
        return 1
    print(output)
    return 0


if __name__ == "__main__":
    sys.exit(main())
