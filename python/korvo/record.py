"""Reading a record of the solver stand-in korvosim into numpy arrays.

korvosim writes one line per datum of what the external code sent (and,
with --record-sent, of the kinematics it had sent itself):

    negotiation flags 0x<hex> count <n> answer <OK|ABORT>
    step <s> iter <i> cmd <NAME>
    <item> <index> <value> [<value> ...]
    end <reason>

read() turns it into a Record: one entry per message ("step" line) in
steps, iterations, commands and codes, and for every item an array with
one row per message, NaN where a message does not have it (a bare
GOTO_NEXT_STEP has no loads):

    node_f, node_m, k_node_x, ...     (messages, nodes, 3)
    k_node_r                          (messages, nodes, 3, 3), [row, column]
    ref_f, ref_m, k_ref_x, ...        (messages, 3)
    k_ref_r                           (messages, 3, 3)
    mode_p, k_mode_q, k_mode_qp       (messages, modes)
    node_label, k_node_label          (messages, nodes)
    ref_label, k_ref_label            (messages,)

Values are the exact doubles that crossed the wire (the record writes
17 significant digits); labels are whole numbers held as floats.
"""

import os
from collections import namedtuple

import numpy as np

__all__ = ["Negotiation", "Record", "RecordError", "read"]

# The names korvosim gives the commands of the TCP transport, and their codes.
COMMAND_CODES = {
    "REGULAR_DATA": 2,
    "GOTO_NEXT_STEP": 4,
    "ABORT": 5,
    "REGULAR_DATA_AND_GOTO_NEXT_STEP": 6,
    "NEGOTIATION": 7,
    "OK": 8,
}

Negotiation = namedtuple("Negotiation", "flags count answer")
Negotiation.__doc__ = "The peer's negotiation request (flag word, count) and the answer."


class RecordError(ValueError):
    """A record that cannot be read; the text names the file and line."""


class Record:
    """A korvosim record as numpy arrays (see the module's text).

    negotiation  Negotiation, or None when no request arrived
    steps        step of each message (int array)
    iterations   iteration of each message within its step (int array)
    commands     the command of each message as recorded (list of str)
    codes        its code (ES_*), -1 for a name that is no command (int array)
    items        dict: item name -> array
    end          the end reason, or None when the record has no end line
    """

    def __init__(self, negotiation, steps, iterations, commands, items, end):
        self.negotiation = negotiation
        self.steps = np.asarray(steps, dtype=np.int64)
        self.iterations = np.asarray(iterations, dtype=np.int64)
        self.commands = list(commands)
        self.codes = np.array([_code(c) for c in commands], dtype=np.int64)
        self.items = items
        self.end = end

    def __len__(self):
        return len(self.commands)

    def __getitem__(self, name):
        return self.items[name]

    def __contains__(self, name):
        return name in self.items

    def __repr__(self):
        return "<korvo.record.Record %d messages, items %s, end %r>" % (
            len(self), ", ".join(sorted(self.items)) or "none", self.end)


def read(source):
    """Reads a record from a path or an open text file; returns a Record.

    Raises RecordError, naming the line, for a line that is not part of a
    record: an unknown kind, an item before the first step line, a bad
    number, an item whose value count changes, or anything after the end.
    """
    if isinstance(source, (str, bytes, os.PathLike)):
        name = os.fsdecode(source)
        with open(source, encoding="utf-8") as f:
            return _parse(f, name)
    return _parse(source, getattr(source, "name", "<record>"))


def _code(command):
    if command in COMMAND_CODES:
        return COMMAND_CODES[command]
    return int(command) if command.isdigit() else -1


def _parse(lines, name):
    negotiation = None
    steps, iterations, commands = [], [], []
    raw = {}        # item -> [message, index, values]
    widths = {}     # item -> value count
    end = None

    def fail(lineno, why):
        raise RecordError("%s:%d: %s" % (name, lineno, why))

    for lineno, line in enumerate(lines, 1):
        words = line.split()
        if not words:
            continue
        if end is not None:
            fail(lineno, "a line after the end line")
        kind = words[0]
        if kind == "korvosim:" and lineno == 1:
            continue    # korvosim's first line, when the record is its standard output
        if kind == "negotiation":
            if (len(words) != 7 or words[1] != "flags" or words[3] != "count" or words[5] != "answer"):
                fail(lineno, "a negotiation line is 'negotiation flags 0x<hex> count <n> answer <NAME>'")
            try:
                negotiation = Negotiation(int(words[2], 16), int(words[4]), words[6])
            except ValueError:
                fail(lineno, "bad number in the negotiation line")
        elif kind == "step":
            if len(words) != 6 or words[2] != "iter" or words[4] != "cmd":
                fail(lineno, "a step line is 'step <s> iter <i> cmd <NAME>'")
            try:
                s, i = int(words[1]), int(words[3])
            except ValueError:
                fail(lineno, "bad step or iteration number")
            if s < 0 or i < 0:
                fail(lineno, "negative step or iteration number")
            steps.append(s)
            iterations.append(i)
            commands.append(words[5])
        elif kind == "end":
            end = " ".join(words[1:])
        else:
            if not commands:
                fail(lineno, "item %r before the first step line" % kind)
            if len(words) < 3:
                fail(lineno, "an item line is '<item> <index> <value> [<value> ...]'")
            try:
                index = int(words[1])
                values = [float(w) for w in words[2:]]
            except ValueError:
                fail(lineno, "bad number in item %r" % kind)
            if index < 0:
                fail(lineno, "negative index in item %r" % kind)
            if widths.setdefault(kind, len(values)) != len(values):
                fail(lineno, "item %r has %d values here and %d before" % (kind, len(values), widths[kind]))
            raw.setdefault(kind, []).append((len(commands) - 1, index, values))

    items = {k: _array(k, v, widths[k], len(commands)) for k, v in raw.items()}
    return Record(negotiation, steps, iterations, commands, items, end)


def _array(item, entries, width, messages):
    count = 1 + max(index for _, index, _ in entries)
    a = np.full((messages, count, width), np.nan)
    for message, index, values in entries:
        a[message, index, :] = values
    if width == 9 and item.endswith("_r"):
        # Nine values column by column: element (row i, column j) is value i + 3j.
        a = a.reshape(messages, count, 3, 3).swapaxes(-1, -2)
    elif width == 1:
        a = a[:, :, 0]
    if item.startswith(("ref_", "k_ref_")):
        a = a[:, 0]
    return np.ascontiguousarray(a)
