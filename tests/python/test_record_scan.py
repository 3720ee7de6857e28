"""The extension's record scanner (korvo._korvo.scan_record), the fast path
of korvo.record.read: what it takes gives the line reader's Record bit for
bit; what it does not take (another shape, a fault) it leaves to the line
reader, which reads it the same or names the line; numbers at the edges of
the doubles' range and of the record's syntax convert as Python's float
does."""

import io

import numpy as np
import pytest

import korvo.record
from korvo._korvo import scan_record

STEP = "step 0 iter 0 cmd REGULAR_DATA\n"


def bits(values):
    return np.asarray(values, dtype=np.float64).view(np.uint64)


def line_read(data):
    return korvo.record._parse_lines(data.decode("utf-8").splitlines(), "<record>")


def assert_same(a, b):
    assert (a.negotiation, a.commands, a.end) == (b.negotiation, b.commands, b.end)
    assert np.array_equal(a.steps, b.steps) and np.array_equal(a.iterations, b.iterations)
    assert list(a.items) == list(b.items), "items in the order of their first lines"
    for k in a.items:
        assert a[k].shape == b[k].shape, k
        assert np.array_equal(bits(a[k]), bits(b[k])), k
        assert np.array_equal(a.present[k], b.present[k]), k


# Records the scanner takes: the same Record as the line reader's.
TAKEN = {
    "blank lines anywhere": "\n" + STEP + "\n\nnode_f 0 1 2 3\n\nend done\n\n",
    "windows line ends": (STEP + "node_f 0 1 2 3\nend done\n").replace("\n", "\r\n"),
    "dt line": "negotiation flags 0x2 count 1 answer OK\ndt 0.001\n" + STEP + "node_f 0 1 2 3\n",
    "dt line first": "dt 2.5e-05\n" + STEP,
    "korvosim's first line": "korvosim: tcp listening on 127.0.0.1:41234\n" + STEP + "mode_p 0 1\n",
    "the last negotiation line counts": "negotiation flags 0x2 count 1 answer OK\nnegotiation flags 0x20a count 2 answer OK\n"
                                        + STEP + "node_f 1 1 2 3\n",
    "end without a reason": STEP + "end\n",
    "end reason of several words": STEP + "end solver closed the connection\n",
    "items in another order and missing": STEP + "node_f 0 1 2 3\nnode_m 0 4 5 6\n"
                                          "step 0 iter 1 cmd REGULAR_DATA\nnode_m 1 7 8 9\nmode_p 0 1\nnode_f 1 1 2 3\n"
                                          "step 1 iter 0 cmd GOTO_NEXT_STEP\n",
    "a line repeated: the later counts": STEP + "node_f 0 1 2 3\nnode_f 0 4 5 6\n",
    "index with leading zeros": STEP + "node_f 007 1 2 3\n",
    "a command that is no name": STEP.replace("REGULAR_DATA", "42") + "node_f 0 1 2 3\n",
    "reference-node items": STEP + "k_ref_r 0 1 2 3 4 5 6 7 8 9\nref_f 0 nan -nan inf\nref_label 0 7\n",
    "korvosim's line further down is an item": STEP + "korvosim: 0 1\n",
}

# Records in another shape: the scanner leaves them, the line reader reads them.
LEFT = {
    "tabs": STEP + "node_f 0\t1 2 3\n",
    "two spaces": STEP + "node_f 0 1  2 3\n",
    "space at the line's end": STEP + "node_f 0 1 2 3 \n",
    "space at the line's start": STEP + " node_f 0 1 2 3\n",
    "blank line of spaces": STEP + "   \nnode_f 0 1 2 3\n",
    "a lone carriage return": STEP + "node_f 0 1 2 3\rnode_f 1 1 2 3\n",
    "form feed": STEP + "\x0cnode_f 0 1 2 3\n",
    "index -0": STEP + "node_f -0 1 2 3\n",
    "step of 19 digits": "step 1000000000000000000 iter 0 cmd X\nnode_f 0 1 2 3\n",
    "dt line with a tab": "dt\t0.5\n" + STEP,
}


@pytest.mark.parametrize("text", TAKEN.values(), ids=TAKEN.keys())
def test_a_record_in_korvosims_shape_is_scanned_to_the_line_readers_record(text, monkeypatch):
    data = text.encode("ascii")
    assert scan_record(data) is not None
    expected = line_read(data)
    monkeypatch.setattr(korvo.record, "_parse_lines", None)    # the scanner alone
    assert_same(korvo.record.read(io.BytesIO(data)), expected)


def test_the_scanner_takes_whole_lines_only():
    """A last line without its line end is unfinished: korvo.record leaves
    it out before scanning (test_record_read), the scanner never takes it."""
    for text in (STEP + "node_f 0 1 2 3", STEP + "node_f 0 1 2 3\r", "dt 0.5", STEP + "end done"):
        assert scan_record(text.encode()) is None, text
        assert scan_record((text + "\n").encode()) is not None, text


@pytest.mark.parametrize("text", LEFT.values(), ids=LEFT.keys())
def test_a_record_in_another_shape_is_left_to_the_line_reader(text):
    data = text.encode("ascii")
    assert scan_record(data) is None
    assert_same(korvo.record.read(io.BytesIO(data)), line_read(data))


# Number texts at the edges: beyond the range (infinity or zero with its
# sign), exponents of more digits than any integer holds, significant
# digits far from the dot, and the spellings the record's syntax allows.
NUMBERS = ["1e400", "-1e400", "1e-400", "-1e-400", "1e99999999999999999999", "-1e-99999999999999999999",
           "1e9223372036854775808", "1e-9223372036854775809", "1e18446744073709551617", "0e99999999999999999999",
           "-0.0e-99999999999999999999", "0.00001e312", "0.00001e313", "100e-326", "1000e-327",
           "0.000000000000000000000000000000000000001e-285", "1797693134862315807e290", "1797693134862315808e290",
           "1.7976931348623158e308", "1.7976931348623159e308", "2.4703282292062327e-324", "2.4703282292062328e-324",
           "000000000000000000000000000000001e308", "1.", ".5", "-.5", "+7", "1.e5", "1E-5", "-0", "+0.0", "INF",
           "-Infinity", "iNfInItY", "NaN", "-nan", "+nan"]


def test_numbers_at_the_edges_convert_as_pythons_float_does(monkeypatch):
    data = (STEP + "".join("mode_p %d %s\n" % (i, t) for i, t in enumerate(NUMBERS))).encode("ascii")
    assert scan_record(data) is not None
    monkeypatch.setattr(korvo.record, "_parse_lines", None)
    got = korvo.record.read(io.BytesIO(data))["mode_p"][0]
    assert np.array_equal(bits(got), bits([float(t) for t in NUMBERS])), [
        (t, g, float(t)) for t, g in zip(NUMBERS, got) if bits(g) != bits(float(t))]


# Texts no record has, a number's neighbours: refused with their line.
NOT_NUMBERS = ["infinit", "infinityy", "nanx", "inf5", ".e5", "e5", "+", "-.", "1e5e5", "1e-", "1.5.", "0x1p3", "1,5",
               "1e+-5", "++1", "1-", "5.e", "nan(1)", "\x7f"]


@pytest.mark.parametrize("word", NOT_NUMBERS)
def test_a_text_that_is_no_number_is_refused_with_its_line(word):
    data = (STEP + "node_f 0 1 2 3\nnode_f 1 1 %s 3\nnode_f 2 1 2 3\n" % word).encode("ascii")
    assert scan_record(data) is None
    with pytest.raises(korvo.record.RecordError, match=r"^<record>:3: bad number in item 'node_f'"):
        korvo.record.read(io.BytesIO(data))


def test_the_scanner_reads_any_buffer_in_place_and_gives_each_items_lines():
    data = (STEP + "node_f 3 1 2 3\nlabel 0 5\nstep 2 iter 1 cmd GOTO_NEXT_STEP\nnode_f 0 4 5 6\nend done\n").encode()
    for source in (data, bytearray(data), memoryview(data)):
        negotiations, dt, steps, iterations, commands, items, end = scan_record(source)
        assert negotiations == [] and dt is None and steps.tolist() == [0, 2] and iterations.tolist() == [0, 1]
        assert commands == ["REGULAR_DATA", "GOTO_NEXT_STEP"] and end == "done"
        assert [name for name, *_ in items] == ["node_f", "label"]
        name, message, index, values = items[0]
        assert message.dtype == index.dtype == np.int64 and values.dtype == np.float64
        assert message.tolist() == [0, 1] and index.tolist() == [3, 0] and values.tolist() == [[1, 2, 3], [4, 5, 6]]
    with pytest.raises(BufferError):
        scan_record(memoryview(data)[::2])      # not contiguous
    with pytest.raises(TypeError):
        scan_record(data.decode())
