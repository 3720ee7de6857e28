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

A NaN the peer sent is a NaN too, so beside every array a mask tells
which entries a message had: present[item] is True where the record has
the line, (messages, nodes) or (messages,) for the reference node.

Values are the exact doubles that crossed the wire: the record writes
either 17 significant digits (%.17g) or the shortest text that reads back
exactly, and both are converted correctly rounded, bit for bit; "nan",
"-nan", "inf" and "-inf" keep their sign (a NaN's payload does not survive
the text).  Labels are whole numbers held as floats.

The reader is built for records of many nodes: a record as korvosim writes
it (single spaces, one line per datum) is cut into its numbers with numpy
over the whole text at once, and decimal numbers of at most 19 digits are
converted exactly in extended precision where the machine has it (x86:
80-bit long double), the others by Python's float.  A text in any other
shape (tabs, several spaces, blank lines) and a faulty record go through a
line-by-line reader, which gives the same result or names the faulty line.
"""

import os
import re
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
    items        dict: item name -> array, NaN where a message lacks it
    present      dict: item name -> bool array, True where the message has it
    end          the end reason, or None when the record has no end line
    """

    def __init__(self, negotiation, steps, iterations, commands, items, end, present=None):
        self.negotiation = negotiation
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
    number, an item whose value count changes, or anything after the end.
    OSError when the file cannot be read.
    """
    if isinstance(source, (str, bytes, os.PathLike)):
        name = os.fsdecode(source)
        with open(source, "rb") as f:
            data = _read_padded(f)
    else:
        name = getattr(source, "name", "<record>")
        data = source.read()
        if isinstance(data, str):
            try:
                data = data.encode("ascii")
            except UnicodeEncodeError:
                return _parse_lines(data.splitlines(), name)
    try:
        return _parse_fast(data)
    except _NotFast:
        pass
    data = bytes(_unpadded(data))
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as e:
        line = data.count(b"\n", 0, e.start) + 1
        raise RecordError("%s:%d: the line is not UTF-8 text" % (name, line)) from None
    return _parse_lines(text.splitlines(), name)


def _read_padded(f):
    """The file's bytes with _PAD zero bytes before and after them, read
    in place (a record may be large: no copy)."""
    size = os.fstat(f.fileno()).st_size
    text = bytearray(size + 2 * _PAD + 1)
    got = f.readinto(memoryview(text)[_PAD:_PAD + size + 1])
    if got > size:  # the file grew while being read: read it as it is now
        f.seek(0)
        return f.read()
    del text[_PAD + got:]
    text += bytes(_PAD)
    return text


def _unpadded(data):
    if isinstance(data, bytearray):
        return memoryview(data)[_PAD:len(data) - _PAD]
    return data


def _code(command):
    if command in COMMAND_CODES:
        return COMMAND_CODES[command]
    return int(command) if command.isdigit() else -1


# What the record's numbers look like; Python's float would take more
# (underscores, other scripts' digits), which no record has.
_REAL = re.compile(r"[-+]?(?:(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][-+]?[0-9]+)?|(?i:nan|inf|infinity))\Z")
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


def _parse_lines(lines, name):
    """The line-by-line reader: any whitespace, and the faulty line named."""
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
            negotiation = _negotiation(words, lambda why: fail(lineno, why))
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
            if widths.setdefault(kind, len(values)) != len(values):
                fail(lineno, "item %r has %d values here and %d before" % (kind, len(values), widths[kind]))
            raw.setdefault(kind, []).append((len(commands) - 1, index, values))

    items, present = {}, {}
    for kind, entries in raw.items():
        message = np.array([e[0] for e in entries], dtype=np.int64)
        index = np.array([e[1] for e in entries], dtype=np.int64)
        values = np.array([e[2] for e in entries], dtype=np.float64).reshape(len(entries), widths[kind])
        items[kind], present[kind] = _array(kind, message, index, values, len(commands))
    return Record(negotiation, steps, iterations, commands, items, end, present)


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


# ---------------------------------------------------------------------------
# The fast reader: the record cut into tokens and converted with numpy.

class _NotFast(Exception):
    """The text is not in the shape the fast reader takes (or is faulty)."""


_PAD = 32                   # bytes before and after the text: room for the 8-byte windows
_CHUNK = 1 << 20            # bytes per scan, and numbers per conversion: stays in cache
_U64 = np.uint64
_ZEROS = _U64(0x3030303030303030)
_HIGH_NIBBLES = _U64(0xF0F0F0F0F0F0F0F0)
_SIXES = _U64(0x0606060606060606)
_THREES = _U64(0x3333333333333333)
_LANES = _U64(0x000000FF000000FF)
_MUL1 = _U64(100 + (1000000 << 32))
_MUL2 = _U64(1 + (10000 << 32))
# _KEEP_LAST[k]: the last k bytes of a little-endian 8-byte window.
_KEEP_LAST = np.array([0] + [((1 << 64) - 1) ^ ((1 << (8 * (8 - k))) - 1) for k in range(1, 9)], dtype=np.uint64)
# _FILL[k]: '0' in the bytes _KEEP_LAST[k] clears.
_FILL = _ZEROS & ~_KEEP_LAST
# _KEEP_FIRST[k]: its first k bytes.
_KEEP_FIRST = np.array([(1 << (8 * k)) - 1 for k in range(9)], dtype=np.uint64)
# Exact powers of ten in extended precision: 10**k needs 64 bits up to k = 27.
_EXTENDED = np.finfo(np.longdouble).nmant == 63 and np.dtype(np.longdouble).itemsize == 16
_MAX_SCALE = 27 if _EXTENDED else -1
_POW10 = np.array([10 ** k for k in range(28)], dtype=np.longdouble)
_POW10_U64 = np.array([10 ** k if k < 20 else 0 for k in range(25)], dtype=np.uint64)


def _word(text):
    """A word of at most 15 bytes as _keys gives it."""
    b = text.encode("ascii")
    return int.from_bytes(b[:8], "little"), int.from_bytes(b[8:], "little") | (len(b) << 56)


_ITER, _CMD = _word("iter"), _word("cmd")


def _parse_fast(data):
    """Reads a record in korvosim's own shape; _NotFast for anything else.
    data is the bytes of the text, or a bytearray from _read_padded."""
    if isinstance(data, bytearray):
        size = len(data) - 2 * _PAD
        text = data
        if text.find(b"\r", _PAD, _PAD + size) >= 0 or size == 0 or text[_PAD + size - 1] != 10:
            return _parse_fast(bytes(_unpadded(data)))
    else:
        if b"\r" in data:
            data = data.replace(b"\r\n", b"\n")
        if not data.endswith(b"\n"):
            data += b"\n"
        size = len(data)
        text = bytes(_PAD) + data + bytes(_PAD)
    buf = np.frombuffer(text, dtype=np.uint8)
    # W8[p]: the 8 bytes from p on, as one little-endian word.
    w8 = np.ndarray(shape=(len(text) - 7,), dtype="<u8", buffer=text, strides=(1,))

    # Separators (space, newline) and dots, chunk by chunk.
    seps, dots = [], []
    for c in range(_PAD, _PAD + size, _CHUNK):
        seg = buf[c:min(c + _CHUNK, _PAD + size)]
        at = np.flatnonzero((seg == 32) | (seg == 10) | (seg == 46))
        what = seg[at]
        dot = what == 46
        # Nothing but printable ASCII and newlines.
        if np.count_nonzero((seg - np.uint8(32)) >= 95) != np.count_nonzero(what == 10):
            raise _NotFast()
        seps.append(at[~dot] + c)
        dots.append(at[dot] + c)
    seps = np.concatenate(seps)
    dots = np.concatenate(dots + [np.array([len(text)])])

    # Tokens lie between separators; a token ending in a newline ends its line.
    start = np.empty(len(seps), dtype=np.int64)
    start[:1] = _PAD
    start[1:] = seps[:-1] + 1
    end = seps
    if np.any(end == start):
        raise _NotFast()    # blank lines, several spaces, spaces at a line's end
    last = np.flatnonzero(buf[seps] == 10)      # last token of each line
    first = np.empty(len(last), dtype=np.int64)  # first token of each line
    first[0] = 0
    first[1:] = last[:-1] + 1
    tokens = last - first + 1
    lines = len(last)

    # The kind of each line: its first word, of at most 15 bytes.
    head_len = end[first] - start[first]
    if np.any(head_len > 15):
        raise _NotFast()
    k1, k2 = _keys(w8, start[first], head_len)
    key = k1 ^ (k2 * _U64(0x9E3779B97F4A7C15))    # one word to compare, checked below
    kind = np.full(lines, -1, dtype=np.int64)
    names, heads = [], []
    j = 0
    while j < lines:
        if len(names) == 64:
            raise _NotFast()
        kind[key == key[j]] = len(names)
        names.append(text[start[first[j]]:end[first[j]]].decode("ascii"))
        heads.append(j)
        j += int(np.argmax(kind[j:] < 0)) if np.any(kind[j:] < 0) else lines
    heads = np.array(heads)
    if np.any(k1 != k1[heads][kind]) or np.any(k2 != k2[heads][kind]):
        raise _NotFast()

    negotiation, end_reason = None, None
    is_step = np.zeros(lines, dtype=bool)
    items = []
    for k, name in enumerate(names):
        at = np.flatnonzero(kind == k)
        if name == "step":
            is_step[at] = True
        elif name in ("negotiation", "end", "korvosim:"):
            if len(at) > 16:
                raise _NotFast()
            for line in at.tolist():
                words = text[start[first[line]]:end[last[line]]].decode("ascii").split(" ")
                if name == "negotiation":
                    negotiation = _negotiation(words, _not_fast)
                elif name == "end":
                    if line != lines - 1:
                        raise _NotFast()
                    end_reason = " ".join(words[1:])
                elif line != 0:
                    raise _NotFast()
        else:
            items.append((name, at))

    # Step lines: 'step <s> iter <i> cmd <NAME>'.
    step_lines = np.flatnonzero(is_step)
    if np.any(tokens[step_lines] != 6):
        raise _NotFast()
    t0 = first[step_lines]
    for offset, word in ((2, _ITER), (4, _CMD)):
        a, b = _keys(w8, start[t0 + offset], end[t0 + offset] - start[t0 + offset])
        if np.any((a != word[0]) | (b != word[1])):
            raise _NotFast()
    steps = _integers(w8, start, end, t0 + 1)
    iterations = _integers(w8, start, end, t0 + 3)
    commands = [text[s:e].decode("ascii") for s, e in zip(start[t0 + 5].tolist(), end[t0 + 5].tolist())]

    # Item lines: '<item> <index> <value> [<value> ...]', after a step line.
    # Their numbers are converted all at once, in the order of the text.
    message = np.cumsum(is_step) - 1
    is_item = np.zeros(lines, dtype=bool)
    for name, at in items:
        is_item[at] = True
    indices = np.zeros(lines, dtype=np.int64)     # the index of each item line
    indices[is_item] = _integers(w8, start, end, first[is_item] + 1)
    numbers = np.full(len(start), np.nan)
    real = np.ones(len(start), dtype=bool)      # every token but the first two of an item line
    real[first] = False
    real[first[is_item] + 1] = False
    real[first[step_lines][:, None] + np.arange(1, 6)] = False
    for line in np.flatnonzero(~is_item & ~is_step).tolist():
        real[first[line]:last[line] + 1] = False
    reals = np.flatnonzero(real)
    numbers[reals] = _reals(text, w8, start, end, dots, reals)
    out, present = {}, {}
    for name, at in items:
        width = tokens[at[0]] - 2
        if width < 1 or np.any(tokens[at] != width + 2) or message[at[0]] < 0:
            raise _NotFast()
        index = indices[at]
        values = numbers[(first[at] + 2)[:, None] + np.arange(width)]
        out[name], present[name] = _array(name, message[at], index, values, len(step_lines))
    return Record(negotiation, steps, iterations, commands, out, end_reason, present)


def _not_fast(_why):
    raise _NotFast()


def _keys(w8, start, length):
    """The two 8-byte windows of words of at most 15 bytes, bytes beyond
    the word cleared and the length in the last byte."""
    k1 = w8[start] & _KEEP_FIRST[np.minimum(length, 8)]
    k2 = w8[start + 8] & _KEEP_FIRST[np.clip(length - 8, 0, 7)]
    return k1, k2 | (length.astype(np.uint64) << _U64(56))


def _digits(w8, end, length):
    """The values of digit runs of at most 8 digits ending before end, and
    whether a run has anything but digits."""
    w = (w8[end - 8] & _KEEP_LAST[length]) | _FILL[length]
    bad = ((w & _HIGH_NIBBLES) | (((w + _SIXES) & _HIGH_NIBBLES) >> _U64(4))) != _THREES
    v = w - _ZEROS
    v = v * _U64(10) + (v >> _U64(8))
    v = ((v & _LANES) * _MUL1 + ((v >> _U64(16)) & _LANES) * _MUL2) >> _U64(32)
    return v, bad


def _run(w8, end, length):
    """The values of digit runs of at most 24 digits ending before end;
    whether a run has anything but digits; and whether its value may not
    fit in 64 bits (more than 19 digits, not all leading zeros).  Digits
    beyond the last eight are read for the runs that have them, or for all
    when most do."""
    v, bad = _digits(w8, end, np.minimum(length, 8))
    big = np.zeros(len(v), dtype=bool)
    for word in (1, 2):
        longer = length > 8 * word
        count = np.count_nonzero(longer)
        if count == 0:
            break
        if 2 * count > len(v):
            more, more_bad = _digits(w8, end - 8 * word, np.clip(length - 8 * word, 0, 8))
            v += more * _U64(10 ** (8 * word))          # wraps where big
            bad |= more_bad
            if word == 2:
                big = more > _U64(1843)
            continue
        longer = np.flatnonzero(longer)
        more, more_bad = _digits(w8, end[longer] - 8 * word, np.minimum(length[longer] - 8 * word, 8))
        v[longer] += more * _U64(10 ** (8 * word))
        bad[longer] |= more_bad
        if word == 2:
            big[longer] = more > _U64(1843)
    return v, bad, big


def _integers(w8, start, end, tokens):
    """Tokens that must be plain non-negative integers, as int64."""
    s, e = start[tokens], end[tokens]
    length = e - s
    if np.any((length < 1) | (length > 18)):
        raise _NotFast()
    v, bad, _ = _run(w8, e, length)
    if np.any(bad):
        raise _NotFast()
    return v.astype(np.int64)


def _reals(text, w8, start, end, dots, tokens):
    """The doubles of number tokens (in the order of the text), correctly
    rounded, chunk by chunk."""
    out = np.empty(len(tokens))
    for c in range(0, len(tokens), _CHUNK // 64):
        t = tokens[c:c + _CHUNK // 64]
        s, e = start[t], end[t]
        # The dots among these tokens, a short array to search.
        d = dots[np.searchsorted(dots, s[0]):np.searchsorted(dots, e[-1]) + 1]
        out[c:c + len(t)] = _reals_chunk(text, w8, s, e, d)
    return out


def _reals_chunk(text, w8, s, e, dots):
    buf = np.frombuffer(text, dtype=np.uint8)
    first = buf[s]
    negative = first == 45
    s1 = s + (negative | (first == 43))
    fast = np.ones(len(s), dtype=bool)

    # An exponent letter among the token's last five bytes ('e-308'); a
    # letter further in fails as a digit below and goes to float.
    x = (w8[e - 8] | _U64(0x2020202020202020)) ^ _U64(0x6565656565656565)
    letters = ~(((x & _U64(0x7F7F7F7F7F7F7F7F)) + _U64(0x7F7F7F7F7F7F7F7F)) | x) & _U64(0x8080808080808080)
    letters &= _KEEP_LAST[np.minimum(e - s1, 5)]
    mant_end = e.copy()
    exponent = np.zeros(len(s), dtype=np.int64)
    with_e = np.flatnonzero(letters)
    if len(with_e):
        end = e[with_e]
        at = end - 8 + ((np.frexp(letters[with_e].astype(np.float64))[1] - 8) >> 3)
        mant_end[with_e] = at
        after = buf[at + 1]
        length = end - at - 1 - ((after == 45) | (after == 43))
        usable = (length >= 1) & (length <= 4)
        value, bad = _digits(w8, end, np.where(usable, length, 0))
        fast[with_e] = usable & ~bad
        value = value.astype(np.int64)
        exponent[with_e] = np.where(after == 45, -value, value)

    # The first dot of the mantissa; most numbers have one digit before it.
    dot = s1 + 1
    elsewhere = np.flatnonzero(buf[dot] != 46)
    dot[elsewhere] = dots[np.searchsorted(dots, s1[elsewhere])]
    has_dot = dot < mant_end
    int_end = np.where(has_dot, dot, mant_end)
    int_len = int_end - s1
    frac_len = np.where(has_dot, mant_end - dot - 1, 0)

    # What the fast conversion takes: a mantissa that fits in 64 bits (at
    # most 19 digits, or 24 after the dot when all before it are zeros), an
    # exponent of at most four digits.
    digits = int_len + frac_len
    fast &= (digits >= 1) & (int_len <= 19) & (frac_len <= 24)
    int_len = np.where(fast, int_len, 0)
    frac_len = np.where(fast, frac_len, 0)
    # The digits before the dot: mostly one, that byte itself.
    iv = (buf[s1] - np.uint8(48)).astype(np.uint64)
    bad = (iv > _U64(9)) & (int_len == 1)
    iv[int_len == 0] = 0
    other = np.flatnonzero(int_len > 1)
    if len(other):
        iv[other], bad[other], _ = _run(w8, int_end[other], int_len[other])
    fv, bad_f, big = _run(w8, mant_end, frac_len)
    fast &= ~(bad | bad_f | big) & ((digits <= 19) | (iv == 0))
    mantissa = iv * _POW10_U64[frac_len] + fv
    scale = exponent - frac_len
    fast &= np.abs(scale) <= _MAX_SCALE

    # mantissa and 10**|scale| are exact in 64 bits, so the product or
    # quotient is rounded once to 64 bits and then to 53; that gives the
    # correctly rounded double unless the 64-bit result sits exactly
    # halfway between two doubles, which goes to float below.
    m = mantissa.astype(np.longdouble)
    p = _POW10[np.minimum(np.abs(scale), 27)]
    y = np.multiply(m, p, where=scale >= 0, out=np.empty_like(m))
    np.divide(m, p, where=scale < 0, out=y)
    # Halfway: the low 11 of the 64 significand bits are 1 followed by zeros.
    halfway = (y.view(np.uint64)[::2] & _U64(0x7FF)) == _U64(0x400)
    fast &= ~halfway
    z = y.astype(np.float64)
    z = np.where(negative, -z, z)

    slow = np.flatnonzero(~fast)
    if len(slow):
        for k, (a, b) in zip(slow.tolist(), zip(s[slow].tolist(), e[slow].tolist())):
            try:
                z[k] = _real(text[a:b].decode("ascii"))
            except ValueError:
                raise _NotFast() from None
    return z
