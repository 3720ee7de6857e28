"""Reading a record of the solver stand-in korvosim into numpy arrays.

korvosim writes one line per datum of what the external code sent (and,
with --record-sent, of the kinematics it had sent itself):

    negotiation flags 0x<hex> count <n> answer <OK|ABORT>
    dt <real>
    step <s> iter <i> cmd <NAME>
    <item> <index> <value> [<value> ...]
    end <reason> [<word> ...]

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

A NaN the peer sent is a NaN too, so beside every array a mask tells
which entries a message had: present[item] is True where the record has
the line, (messages, nodes) or (messages,) for the reference node.

Values are the exact doubles that crossed the wire: the record writes
either 17 significant digits (%.17g) or the shortest text that reads back
exactly, and both are converted correctly rounded, bit for bit; "nan",
"-nan", "inf" and "-inf" keep their sign (a NaN's payload does not survive
the text).  Labels are whole numbers held as floats.

A record may be read while korvosim writes it, or after its run was cut
short: korvosim writes a message whole, so a last line without its line end
belongs to a message not yet written whole, which is left out (from its
step line on; a negotiation, dt or end line cut short alone).  The arrays
are dense, messages times nodes: a record that asks for more of them than
a small multiple of its size (an index of 10^8 in a line of 30 bytes) is
refused, naming the line of that index.

The reader is built for records of many nodes: a record as korvosim writes
it (single spaces, one datum a line) is taken apart in one pass by the
extension's scanner (korvo._korvo.scan_record), which converts each number
where it stands, correctly rounded.  A text in any other shape (tabs,
several spaces) and a faulty record go through a line-by-line reader,
which gives the same result or names the faulty line.
"""

import os
import re
from collections import namedtuple

import numpy as np

from ._korvo import scan_record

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
    dt           the time step (float), or None when the record has no dt line
    steps        step of each message (int array)
    iterations   iteration of each message within its step (int array)
    commands     the command of each message as recorded (list of str)
    codes        its code (ES_*), -1 for a name that is no command (int array)
    items        dict: item name -> array, NaN where a message lacks it
    present      dict: item name -> bool array, True where the message has it
    end          the end line's reason and the words after it, or None
                 when the record has no end line
    """

    def __init__(self, negotiation, steps, iterations, commands, items, end, present=None, dt=None):
        self.negotiation = negotiation
        self.dt = dt
        self.steps = np.asarray(steps, dtype=np.int64)
        self.iterations = np.asarray(iterations, dtype=np.int64)
        self.commands = list(commands)
        self.codes = np.array([_code(c) for c in commands], dtype=np.int64)
        self.items = items
        self.present = present if present is not None else {k: ~np.isnan(v) for k, v in items.items()}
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
    """Reads a record from a path or an open file (text or binary); returns
    a Record.

    Raises RecordError, naming the line, for a line that is not part of a
    record: an unknown kind, an item before the first step line, a bad
    number, an item whose value count changes, a reference-node item whose
    index is not 0, an index beyond what the record's size warrants, a dt
    line after the first step line, or anything after the end.  A last line
    without its line end is no error: it and the rest of its message are
    left out.  OSError when the file cannot be read.
    """
    if isinstance(source, (str, bytes, os.PathLike)):
        name = os.fsdecode(source)
        with open(source, "rb") as f:
            data = f.read()
    else:
        name = getattr(source, "name", "<record>")
        data = source.read()
        if isinstance(data, str):
            # A lone surrogate fails the decoding below, with its line.
            data = data.encode("utf-8", "surrogatepass")
    size = len(data)
    data = _whole(data)
    try:
        return _parse_fast(data, size)
    except _NotFast:
        pass
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as e:
        line = data.count(b"\n", 0, e.start) + 1
        raise RecordError("%s:%d: the line is not UTF-8 text" % (name, line)) from None
    return _parse_lines(text.splitlines(), name, size)


# The kinds of line that are no part of a message.
_OUTSIDE = (b"negotiation", b"dt", b"end")


def _whole(data):
    """The record's bytes without an unfinished last message: a last line
    without its line end goes, and when it is an item line, the lines of
    its message before it, from the step line on."""
    if not data or data.endswith(b"\n"):
        return data
    cut = data.rfind(b"\n") + 1
    words = data[cut:].split(None, 1)
    if not words or words[0] in _OUTSIDE or words[0] == b"step" or (words[0] == b"korvosim:" and cut == 0):
        return data[:cut]
    end = cut
    while end > 0:      # back over whole lines, each looked at once
        start = data.rfind(b"\n", 0, end - 1) + 1
        if data[start:end].split(None, 1)[:1] == [b"step"]:
            return data[:start]
        end = start
    return data[:cut]    # no message: the line would be refused if it were whole


def _code(command):
    if command in COMMAND_CODES:
        return COMMAND_CODES[command]
    return int(command) if command.isdigit() else -1


# What the record's numbers look like; Python's float would take more
# (underscores, other scripts' digits), which no record has.  The digits
# before the dot and after it are told apart by the dot itself, so that a
# long word that is no number fails in one pass, without trying every split
# of its digits.
_REAL = re.compile(r"[-+]?(?:(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)(?:[eE][-+]?[0-9]+)?|(?i:nan|inf|infinity))\Z")
_INTEGER = re.compile(r"-?[0-9]+\Z")


def _real(word):
    """The double a record's number stands for; ValueError for a non-number."""
    if not _REAL.match(word):
        raise ValueError(word)
    return float(word)


def _integer(word):
    """A step, iteration or index; ValueError for a non-number and for one
    beyond 2**62 (no array is that long)."""
    if not _INTEGER.match(word) or len(word) > 19 or abs(int(word)) >= 1 << 62:
        raise ValueError(word)
    return int(word)


# A record may ask for arrays of this many values whatever its size, and
# beyond that for this many values per byte of its text: a line of n values
# is some 8n bytes long, so only a record whose items are missing from all
# but a few of the messages comes near.
_FREE_VALUES = 1 << 20
_VALUES_PER_BYTE = 16


def _check_extent(extents, messages, size, fail):
    """Calls fail(item, why) for the first item whose arrays would take the
    values beyond the record's allowance (see _FREE_VALUES); extents is
    [(item, highest index, values per line)] in the order of the items'
    first lines, size the record's length in bytes."""
    allowed = max(_FREE_VALUES, _VALUES_PER_BYTE * size)
    total = 0
    for item, highest, width in extents:
        total += messages * (highest + 1) * width
        if total > allowed:
            fail(item, "index %d in item %r: %d messages of it would take %d values, more than a record of "
                 "%d bytes holds" % (highest, item, messages, messages * (highest + 1) * width, size))


def _is_ref(item):
    return item.startswith(("ref_", "k_ref_"))


def _parse_lines(lines, name, size=None):
    """The line-by-line reader: any whitespace, and the faulty line named.
    size is the record's length in bytes (by default that of the lines)."""
    negotiation = None
    dt = None
    steps, iterations, commands = [], [], []
    raw = {}        # item -> [message, index, values]
    widths = {}     # item -> value count
    highest = {}    # item -> (highest index, its line)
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
            negotiation = _negotiation(words, lambda why: fail(lineno, why))
        elif kind == "dt":
            if commands:
                fail(lineno, "a dt line after the first step line")
            try:
                if len(words) != 2:
                    raise ValueError()
                dt = _real(words[1])
            except ValueError:
                fail(lineno, "a dt line is 'dt <real>'")
        elif kind == "step":
            if len(words) != 6 or words[2] != "iter" or words[4] != "cmd":
                fail(lineno, "a step line is 'step <s> iter <i> cmd <NAME>'")
            try:
                s, i = _integer(words[1]), _integer(words[3])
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
                index = _integer(words[1])
                values = [_real(w) for w in words[2:]]
            except ValueError:
                fail(lineno, "bad number in item %r" % kind)
            if index < 0:
                fail(lineno, "negative index in item %r" % kind)
            if index != 0 and _is_ref(kind):
                fail(lineno, "index %d in item %r: the reference node's items have index 0" % (index, kind))
            if widths.setdefault(kind, len(values)) != len(values):
                fail(lineno, "item %r has %d values here and %d before" % (kind, len(values), widths[kind]))
            raw.setdefault(kind, []).append((len(commands) - 1, index, values))
            if index > highest.get(kind, (-1,))[0]:
                highest[kind] = (index, lineno)

    if size is None:
        size = sum(len(line) + 1 for line in lines)
    _check_extent([(k, highest[k][0], widths[k]) for k in raw], len(commands), size,
                  lambda kind, why: fail(highest[kind][1], why))
    items, present = {}, {}
    for kind, entries in raw.items():
        message = np.array([e[0] for e in entries], dtype=np.int64)
        index = np.array([e[1] for e in entries], dtype=np.int64)
        values = np.array([e[2] for e in entries], dtype=np.float64).reshape(len(entries), widths[kind])
        items[kind], present[kind] = _array(kind, message, index, values, len(commands))
    return Record(negotiation, steps, iterations, commands, items, end, present, dt)


def _negotiation(words, fail):
    if len(words) != 7 or words[1] != "flags" or words[3] != "count" or words[5] != "answer":
        fail("a negotiation line is 'negotiation flags 0x<hex> count <n> answer <NAME>'")
    try:
        return Negotiation(int(words[2], 16), int(words[4]), words[6])
    except ValueError:
        fail("bad number in the negotiation line")


def _array(item, message, index, values, messages):
    """One item's array and presence mask from its lines: line k gives the
    values[k] of node or mode index[k] in message[k]; a later line of the
    same message and index replaces an earlier one."""
    width = values.shape[1]
    count = 1 + int(index.max())
    a = np.full((messages, count, width), np.nan)
    a[message, index] = values
    present = np.zeros((messages, count), dtype=bool)
    present[message, index] = True
    if width == 9 and item.endswith("_r"):
        # Nine values column by column: element (row i, column j) is value i + 3j.
        a = a.reshape(messages, count, 3, 3).swapaxes(-1, -2)
    elif width == 1:
        a = a[:, :, 0]
    if item.startswith(("ref_", "k_ref_")):
        a, present = a[:, 0], present[:, 0]
    return np.ascontiguousarray(a), np.ascontiguousarray(present)


class _NotFast(Exception):
    """A text the fast path does not take (another shape, or a fault)."""


def _parse_fast(data, size):
    """Reads a record in korvosim's own shape with the extension's scanner;
    _NotFast for any other text, and for one the line reader refuses."""
    scanned = scan_record(data)
    if scanned is None:
        raise _NotFast()
    negotiations, dt, steps, iterations, commands, lines, end = scanned
    negotiation = None
    for line in negotiations:
        negotiation = _negotiation(line.split(" "), _not_fast)
    if any(_is_ref(name) and index.any() for name, _, index, _ in lines):
        raise _NotFast()
    _check_extent([(name, int(index.max()), values.shape[1]) for name, _, index, values in lines], len(steps), size,
                  _not_fast)
    items, present = {}, {}
    for name, message, index, values in lines:
        items[name], present[name] = _array(name, message, index, values, len(steps))
    return Record(negotiation, steps, iterations, commands, items, end, present, dt)


def _not_fast(*_why):
    raise _NotFast()
