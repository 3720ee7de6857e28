"""korvo.record.read on the numbers themselves: every double korvosim can
write, in both of its forms (17 significant digits, and the shortest text
that reads back exactly), comes back bit for bit; a NaN the peer sent is
told from a load that is missing; the fast reader and the line reader give
the same record; numbers and lines that are no part of a record are refused
with their line, wherever they stand in a large record."""

import io
import math
import struct

import numpy as np
import pytest

import korvo
import korvo.record


def bits(values):
    return np.asarray(values, dtype=np.float64).view(np.uint64)


def shortest(v):
    """The shortest text that reads back exactly, as korvosim writes it
    (std::to_chars): 0.1, 1e-05, -0, nan, inf, 1e+16."""
    if math.isnan(v):
        return "-nan" if math.copysign(1, v) < 0 else "nan"
    r = repr(v)
    return r[:-2] if r.endswith(".0") else r


def g17(v):
    """%.17g as C's printf writes it (glibc: -nan for a NaN with its sign set)."""
    if math.isnan(v):
        return "-nan" if math.copysign(1, v) < 0 else "nan"
    return "%.17g" % v


def awkward_doubles():
    """Doubles whose texts are hard to convert: halfway cases, the ends of
    the range, subnormals, long fractions, and random bit patterns."""
    rng = np.random.default_rng(22)
    special = [0.0, -0.0, 1.0, -1.0, 0.1, 1e-05, 1e16, 1e23, 5e-324, -5e-324, 2.2250738585072014e-308,
               2.225073858507201e-308, 1.7976931348623157e308, -1.7976931348623157e308, 9007199254740993.0,
               9007199254740992.0, 2.0 ** 63, 2.0 ** 64, 1.0 / 3, 2.0 / 3, 123456789012345678.0, 0.00012345,
               -0.0070132186543013023, 0.30000000000000004, 4.35e-10, 1e-11, 9.999999999999999e26, 1e27, 1e28,
               math.inf, -math.inf, math.nan, -math.nan]
    patterns = rng.integers(0, 2 ** 64, 4000, dtype=np.uint64).view(np.float64)
    patterns = patterns[np.isfinite(patterns)]
    scaled = rng.standard_normal(4000) * 10.0 ** rng.uniform(-30, 30, 4000)
    short = [round(v, d) for v, d in zip(rng.standard_normal(2000) * 1000, rng.integers(0, 8, 2000))]  # 12.5, -3.25
    return np.concatenate([special, patterns, scaled, short])


def record_of(values, form, width=3):
    lines = ["negotiation flags 0x2 count %d answer OK" % (len(values) // width), "step 0 iter 0 cmd REGULAR_DATA"]
    for i in range(len(values) // width):
        lines.append("node_f %d %s" % (i, " ".join(form(v) for v in values[i * width:(i + 1) * width])))
    return "\n".join(lines) + "\nend done\n"


def no_line_reader(monkeypatch):
    def refuse(lines, name):
        raise AssertionError("a record in korvosim's own shape went to the line reader")
    monkeypatch.setattr(korvo.record, "_parse_lines", refuse)


@pytest.mark.parametrize("form", [g17, shortest], ids=["17 digits", "shortest"])
def test_every_double_comes_back_bit_for_bit_in_both_forms(tmp_path, monkeypatch, form):
    values = awkward_doubles()
    values = values[:len(values) // 3 * 3]
    path = tmp_path / "record.txt"
    path.write_text(record_of(values, form))
    expected = np.array([float(form(v)) for v in values])
    assert np.array_equal(bits(expected[np.isfinite(expected)]), bits(values[np.isfinite(values)]))

    line_read = korvo.record.read(io.StringIO(path.read_text().replace(" ", "\t")))
    no_line_reader(monkeypatch)
    rec = korvo.record.read(path)
    for got in (rec, line_read):
        f = got["node_f"][0].ravel()
        assert np.array_equal(bits(f), bits(expected)), "values differ"
        assert got.present["node_f"].all()
    # NaN and its sign: 'nan' and '-nan' are NaNs whose sign survives.
    nan = np.isnan(values)
    assert np.array_equal(np.signbit(rec["node_f"][0].ravel()[nan]), np.signbit(values[nan]))


def test_a_nan_load_is_told_from_a_missing_one(tmp_path):
    text = ("step 0 iter 0 cmd REGULAR_DATA\n"
            "node_f 0 nan 1 2\n"
            "node_f 2 3 -nan 5\n"          # node 1 has no line in this message
            "mode_p 0 nan\n"
            "step 0 iter 1 cmd GOTO_NEXT_STEP\n"
            "step 1 iter 0 cmd REGULAR_DATA_AND_GOTO_NEXT_STEP\n"
            "node_f 1 7 8 9\n"
            "ref_f 0 nan nan nan\n"
            "end done\n")
    for source in (io.StringIO(text), io.StringIO(text.replace(" ", "  "))):   # fast reader, line reader
        rec = korvo.record.read(source)
        f, has = rec["node_f"], rec.present["node_f"]
        assert f.shape == (3, 3, 3) and has.shape == (3, 3)
        assert has.tolist() == [[True, False, True], [False, False, False], [False, True, False]]
        assert np.isnan(f[0, 0, 0]) and f[0, 0, 1:].tolist() == [1, 2]
        assert np.isnan(f[0, 1]).all() and not has[0, 1], "missing: NaN, and not present"
        assert rec.present["mode_p"].tolist() == [[True], [False], [False]] and np.isnan(rec["mode_p"][0, 0])
        assert rec.present["ref_f"].tolist() == [False, False, True], "the reference node has no node axis"
        assert np.isnan(rec["ref_f"]).all()


def real_run(sim, options, coupling):
    s = sim(*options)
    rng = np.random.default_rng(7)
    with coupling(s.port) as c:
        n = 0
        while c.get_motion():
            for name in ("f", "m", "p"):
                if hasattr(c, name):
                    view = getattr(c, name)
                    view[:] = rng.standard_normal(view.shape) * 10.0 ** rng.uniform(-8, 8, view.shape)
            if hasattr(c, "f"):
                c.f[0, 0] = np.nan      # a NaN load, recorded as such
            n += 1
            c.put_forces(last=n % 3 == 0)
    rc, _ = s.finish()
    assert rc == 0
    return s.record_path


RUNS = {
    "nodal theta, labels": (("--nodes", 40, "--refnode", "--labels", "--rot", "theta", "--steps", 3),
                            lambda port: korvo.Nodal("127.0.0.1", port, 40, refnode=True, labels=True, rot="theta")),
    "nodal euler123, accels": (("--nodes", 7, "--accels", "--rot", "euler123", "--steps", 2),
                               lambda port: korvo.Nodal("127.0.0.1", port, 7, accels=True, rot="euler123")),
    "modal with reference node": (("--modes", 5, "--refnode", "--steps", 4),
                                  lambda port: korvo.Modal("127.0.0.1", port, 5, refnode=True)),
}


@pytest.mark.parametrize("run", RUNS.values(), ids=RUNS.keys())
def test_the_fast_and_the_line_reader_give_the_same_record_of_a_run(sim, run):
    path = real_run(sim, *run)
    fast = korvo.record.read(path)
    with open(path) as f:
        lines = korvo.record._parse_lines(f.read().splitlines(), path)
    assert fast.negotiation == lines.negotiation and fast.end == lines.end == "done"
    assert fast.commands == lines.commands
    assert np.array_equal(fast.steps, lines.steps) and np.array_equal(fast.iterations, lines.iterations)
    assert fast.items.keys() == lines.items.keys() and any(k.startswith("k_") for k in fast.items)
    for k in fast.items:
        assert fast[k].shape == lines[k].shape, k
        assert np.array_equal(bits(fast[k]), bits(lines[k])), k
        assert np.array_equal(fast.present[k], lines.present[k]), k
    # With a windows line end, from an open binary file, the same again.
    with open(path, "rb") as f:
        crlf = korvo.record.read(io.BytesIO(f.read().replace(b"\n", b"\r\n")))
    assert all(np.array_equal(bits(crlf[k]), bits(fast[k])) for k in fast.items)


# Faults in the middle of a record that is otherwise in korvosim's shape:
# the reader must not guess past them, and names their line.
BAD = {
    "underscore in a number": ("node_f 1 1_0 2 3", "bad number in item 'node_f'"),
    "hexadecimal number": ("node_f 1 0x10 2 3", "bad number in item 'node_f'"),
    "digit of another script": ("node_f 1 \u0661 2 3", "bad number in item 'node_f'"),
    "exponent without digits": ("node_f 1 1e 2 3", "bad number in item 'node_f'"),
    "exponent sign alone": ("node_f 1 1e+ 2 3", "bad number in item 'node_f'"),
    "dot alone": ("node_f 1 . 2 3", "bad number in item 'node_f'"),
    "sign alone": ("node_f 1 - 2 3", "bad number in item 'node_f'"),
    "two signs": ("node_f 1 --1 2 3", "bad number in item 'node_f'"),
    "two dots": ("node_f 1 1.2.3 2 3", "bad number in item 'node_f'"),
    "dot in the exponent": ("node_f 1 1e5.3 2 3", "bad number in item 'node_f'"),
    "nan with a payload": ("node_f 1 nan(123) 2 3", "bad number in item 'node_f'"),
    "letter after the digits": ("node_f 1 12x 2 3", "bad number in item 'node_f'"),
    "signed index": ("node_f +1 1 2 3", "bad number in item 'node_f'"),
    "negative index": ("node_f -1 1 2 3", "negative index in item 'node_f'"),
    "index with a dot": ("node_f 1.0 1 2 3", "bad number in item 'node_f'"),
    "value missing": ("node_f 1 1 2", "item 'node_f' has 2 values here and 3 before"),
    "line cut after the index": ("node_f 1", "an item line is"),
    "bad step number": ("step x iter 0 cmd REGULAR_DATA", "bad step or iteration number"),
    "step number beyond any array": ("step 99999999999999999999 iter 0 cmd REGULAR_DATA", "bad step or iteration number"),
    "index beyond any array": ("node_f 9223372036854775808 1 2 3", "bad number in item 'node_f'"),
    "step line without its command": ("step 1 iter 0 cmd", "a step line is"),
    "not UTF-8": (b"node_f 1 \xff 2 3", "the line is not UTF-8 text"),
}


@pytest.mark.parametrize("case", BAD.values(), ids=BAD.keys())
def test_a_fault_deep_in_a_large_record_is_refused_with_its_line(tmp_path, case):
    fault, why = case
    good = ["step 0 iter 0 cmd REGULAR_DATA"] + ["node_f %d 0.25 -1.5 %r" % (i, 1.0 / (i + 3)) for i in range(3000)]
    lines = [l.encode() for l in good]
    lines.insert(1500, fault if isinstance(fault, bytes) else fault.encode())
    path = tmp_path / "bad.txt"
    path.write_bytes(b"\n".join(lines) + b"\n")
    with pytest.raises(korvo.record.RecordError) as e:
        korvo.record.read(path)
    assert str(e.value).startswith("%s:1501: " % path), str(e.value)
    assert why in str(e.value)


# A record read while korvosim writes it, or after its run was cut short:
# korvosim writes a message whole, so a last line without its line end is
# a message not yet whole, and none of it is taken.
WHOLE = "negotiation flags 0x2 count 2 answer OK\ndt 0.01\nstep 0 iter 0 cmd REGULAR_DATA\nnode_f 0 1 2 3\n\n"
UNFINISHED = {
    "item line cut": (WHOLE + "step 1 iter 0 cmd REGULAR_DATA\nnode_f 0 4 5 6\nnode_f 1 7 8", 1, None),
    "item line cut before the step line's end": (WHOLE + "step 1 iter 0 cmd REGULAR_DATA\nnode_f 0 4", 1, None),
    "item line cut in its name": (WHOLE + "step 1 iter 0 cmd REGULAR_DATA\nno", 1, None),
    "item line cut in its first message": ("step 0 iter 0 cmd REGULAR_DATA\nnode_f 0 4 5", 0, None),
    "step line cut": (WHOLE + "step 1 iter", 1, None),
    "end line cut": (WHOLE + "end peer-clo", 1, None),
    "carriage return without its line feed": (WHOLE + "step 1 iter 0 cmd REGULAR_DATA\r", 1, None),
    "whole, for comparison": (WHOLE + "step 1 iter 0 cmd GOTO_NEXT_STEP\nend done\n", 2, "done"),
    "blank lines at the end": (WHOLE + "\n\n  ", 1, None),
}


@pytest.mark.parametrize("case", UNFINISHED.values(), ids=UNFINISHED.keys())
def test_an_unfinished_last_message_is_left_out(case):
    text, messages, end = case
    for shape in (text, text.replace(" ", "  ")):       # the scanner's, the line reader's
        for source in (io.StringIO(shape), io.BytesIO(shape.encode())):
            rec = korvo.record.read(source)
            assert len(rec) == messages and rec.end == end
            if messages:
                assert rec["node_f"][0, 0].tolist() == [1, 2, 3] and rec["node_f"].shape == (messages, 1, 3)
                assert rec.dt in (0.01, None)


def test_the_time_step_and_the_end_lines_words():
    rec = korvo.record.read(io.StringIO(WHOLE + "end peer-closed in the loads of step 1\n"))
    assert rec.dt == 0.01 and rec.negotiation.count == 2
    assert rec.end == "peer-closed in the loads of step 1"
    assert korvo.record.read(io.StringIO("step 0 iter 0 cmd REGULAR_DATA\n")).dt is None


# Lines of a few bytes that would ask for gigabytes, or that no record has:
# refused with their line, by both readers, before any array is made.
TOO_FAR = {
    "index of 8*10^7": ("node_f 80000000 1 2 3", "index 80000000 in item 'node_f'"),
    "index near 10^9": ("node_f 999999999 1 2 3", "index 999999999 in item 'node_f'"),
    "index of 18 digits": ("node_f 999999999999999999 1 2 3", "index 999999999999999999 in item 'node_f'"),
    "label index of 18 digits": ("node_label 123456789012345678 7", "index 123456789012345678 in item 'node_label'"),
    "reference node index 1": ("ref_f 1 1 2 3", "index 1 in item 'ref_f': the reference node's items have index 0"),
    "reference node index of 18 digits": ("k_ref_label 999999999999999999 5", "index 999999999999999999 in item"),
    "dt among the messages": ("dt 0.5", "a dt line after the first step line"),
}


@pytest.mark.parametrize("case", TOO_FAR.values(), ids=TOO_FAR.keys())
@pytest.mark.parametrize("spacing", [" ", "  "], ids=["korvosim's shape", "another shape"])
def test_a_line_beyond_any_record_is_refused_with_its_line(case, spacing):
    fault, why = case
    text = ("step 0 iter 0 cmd REGULAR_DATA\nnode_f 0 1 2 3\n%s\nnode_f 1 1 2 3\n" % fault).replace(" ", spacing)
    with pytest.raises(korvo.record.RecordError) as e:
        korvo.record.read(io.StringIO(text))
    assert str(e.value).startswith("<record>:3: ") and why.replace(" ", spacing) in str(e.value).replace(" ", spacing)


@pytest.mark.parametrize("fault", ["dt", "dt 0.5 1", "dt 1_0", "dt 0x1"])
@pytest.mark.parametrize("spacing", [" ", "  "], ids=["korvosim's shape", "another shape"])
def test_a_dt_line_is_one_real(fault, spacing):
    text = "negotiation flags 0x2 count 1 answer OK\n%s\nstep 0 iter 0 cmd X\n" % fault.replace(" ", spacing)
    with pytest.raises(korvo.record.RecordError, match=r"^<record>:2: a dt line is 'dt <real>'"):
        korvo.record.read(io.StringIO(text))


def test_the_arrays_a_record_may_ask_for_grow_with_its_size():
    """A sparse item is taken as long as its arrays stay within a small
    multiple of the record's size: a high index of one line alone is
    refused, the same index in a record that is long enough is taken."""
    far = "node_f 200000 1 2 3\n"
    with pytest.raises(korvo.record.RecordError, match=r"^<record>:2: index 200000 in item 'node_f'"):
        korvo.record.read(io.StringIO("step 0 iter 0 cmd REGULAR_DATA\n" + far + "step 1 iter 0 cmd X\n"))
    text = "step 0 iter 0 cmd REGULAR_DATA\n" + far + "step 1 iter 0 cmd X\n" + "".join(
        "mode_p %d 0.5\n" % i for i in range(40000))
    rec = korvo.record.read(io.StringIO(text))
    assert rec["node_f"].shape == (2, 200001, 3) and rec.present["node_f"].sum() == 1


# Long words that are no number: each is refused in one pass (a pattern
# that tries every split of the digits takes minutes on these).
LONG_BAD = {
    "digits then a letter": "1" * 300000 + "x",
    "fraction then a letter": "1." + "1" * 300000 + "x",
    "dot first": "." + "1" * 300000 + "x",
    "long exponent then a letter": "1e" + "1" * 300000 + "x",
    "digits, dot, exponent, dot": "1" * 150000 + "." + "1" * 150000 + "e5.",
}


@pytest.mark.parametrize("word", LONG_BAD.values(), ids=LONG_BAD.keys())
def test_a_long_word_that_is_no_number_is_refused_in_one_pass(word):
    for text in ("step 0 iter 0 cmd X\nnode_f 0 %s 2 3\n", "step 0 iter 0 cmd X\nnode_f 0  %s 2 3\n",
                 "dt %s\nstep 0 iter 0 cmd X\n"):
        with pytest.raises(korvo.record.RecordError, match=r"^<record>:[12]: "):
            korvo.record.read(io.StringIO(text % word))


def test_a_nan_keeps_its_sign_through_the_text():
    rec = korvo.record.read(io.StringIO("step 0 iter 0 cmd REGULAR_DATA\nnode_f 0 nan -nan NaN\n"))
    f = rec["node_f"][0, 0]
    assert np.isnan(f).all() and np.signbit(f).tolist() == [False, True, False]
    assert struct.pack("<d", f[1])[-1] & 0x80


def near_halfway_texts():
    """19-digit texts just below and above the midpoint of two neighbouring
    doubles: a conversion that rounds twice (to 64 bits, then to 53) gets
    half of them wrong."""
    from decimal import Decimal, getcontext
    getcontext().prec = 60
    rng = np.random.default_rng(3)
    texts = []
    for d in rng.uniform(1, 1e6, 300):
        mid = (Decimal(float(d)) + Decimal(float(np.nextafter(d, np.inf)))) / 2
        digits = 19 - len(str(int(mid)))
        low = mid.quantize(Decimal(1).scaleb(-digits), rounding="ROUND_FLOOR")
        high = low + Decimal(1).scaleb(-digits)
        texts += [str(low), str(high), "-" + str(high)]
    return texts


LONG = ["0.99999999999999999999999", "0.0000099999999999999999999", "0.18446744073709551615", "0.18446744073709551616",
        "18446744073709551615", "18446744073709551616", "9999999999999999999", "1234567890123456789012345",
        "0.000000000000000000000000001", "1e0005", "1E+300", "12345678901234567e-30", "1.5e-320", "1e400", "-1e400",
        "1.", ".5", "+7", "00000000000000000000000000042", "4.9406564584124654e-324", "2.4703282292062328e-324"]


def test_texts_of_many_digits_and_halfway_cases_are_correctly_rounded():
    texts = near_halfway_texts() + LONG
    text = "step 0 iter 0 cmd REGULAR_DATA\n" + "".join("mode_p %d %s\n" % (i, t) for i, t in enumerate(texts))
    rec = korvo.record.read(io.StringIO(text))
    assert np.array_equal(bits(rec["mode_p"][0]), bits([float(t) for t in texts]))
