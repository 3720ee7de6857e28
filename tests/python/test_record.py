"""korvo.record: a korvosim record read into numpy arrays, from a written
text (shapes, missing items, matrices, the file transports' commands) and
from a real run, whose every recorded number the reader must give back
exactly; bad records are refused with the file and line."""

import io
import math

import numpy as np
import pytest

import korvo
import korvo.record

TEXT = """\
korvosim: listening on 127.0.0.1:40123
negotiation flags 0x221e count 2 answer OK
step 0 iter 0 cmd REGULAR_DATA
k_ref_label 0 500
k_ref_r 0 1 2 3 4 5 6 7 8 9
k_node_x 0 0.5 0.25 0.125
k_node_x 1 -1 -2 -3
ref_label 0 501
ref_f 0 1 2 3
node_label 0 1007
node_label 1 1008
node_f 0 10 20 30
node_f 1 11 21 31
step 0 iter 1 cmd GOTO_NEXT_STEP
k_node_x 0 0.5 0.25 0.125
k_node_x 1 -1 -2 -3
step 1 iter 0 cmd REGULAR_DATA_AND_GOTO_NEXT_STEP
node_f 1 1e-300 -0 0.10000000000000001
end done
"""


def test_reads_a_record_into_per_message_arrays():
    rec = korvo.record.read(io.StringIO(TEXT))
    assert rec.negotiation == (0x221e, 2, "OK")
    assert rec.end == "done" and len(rec) == 3
    assert rec.steps.tolist() == [0, 0, 1] and rec.iterations.tolist() == [0, 1, 0]
    assert rec.commands == ["REGULAR_DATA", "GOTO_NEXT_STEP", "REGULAR_DATA_AND_GOTO_NEXT_STEP"]
    assert rec.codes.tolist() == [korvo.ES_REGULAR_DATA, korvo.ES_GOTO_NEXT_STEP,
                                  korvo.ES_REGULAR_DATA_AND_GOTO_NEXT_STEP]

    f = rec["node_f"]
    assert f.shape == (3, 2, 3)
    np.testing.assert_array_equal(f[0], [[10, 20, 30], [11, 21, 31]])
    assert np.isnan(f[1]).all(), "a message without the item has NaN"
    assert np.isnan(f[2, 0]).all()
    assert f[2, 1].tolist() == [1e-300, 0.0, 0.1] and math.copysign(1, f[2, 1, 1]) == -1
    assert rec["k_node_x"].shape == (3, 2, 3)
    np.testing.assert_array_equal(rec["node_label"][0], [1007, 1008])
    assert rec["node_label"].shape == (3, 2)

    # Reference-node items have no node axis; matrices are [row, column]
    # over the nine values written column by column.
    assert rec["ref_f"].shape == (3, 3) and rec["ref_f"][0].tolist() == [1, 2, 3]
    assert rec["ref_label"].shape == (3,) and rec["ref_label"][0] == 501 and rec["k_ref_label"][0] == 500
    np.testing.assert_array_equal(rec["k_ref_r"][0], [[1, 4, 7], [2, 5, 8], [3, 6, 9]])


def test_reads_the_file_transports_commands_and_a_modal_record(tmp_path):
    path = tmp_path / "flag.txt"
    path.write_text("step 0 iter 0 cmd 2\nmode_p 0 1.5\nmode_p 1 2.5\nstep 0 iter 1 cmd 4\nmode_p 0 3\n"
                    "step 0 iter 0 cmd data\nend malformed output\n")
    rec = korvo.record.read(str(path))
    assert rec.negotiation is None
    assert rec.codes.tolist() == [2, 4, -1]
    assert rec.end == "malformed output"
    assert rec["mode_p"].shape == (3, 2)
    np.testing.assert_array_equal(rec["mode_p"][:2], [[1.5, 2.5], [3, np.nan]])


def test_an_empty_record_has_no_messages():
    rec = korvo.record.read(io.StringIO(""))
    assert len(rec) == 0 and rec.items == {} and rec.end is None and rec.negotiation is None


BAD = {
    "item before any step": ("node_f 0 1 2 3\n", 1, "item 'node_f' before the first step line"),
    "bad number": ("step 0 iter 0 cmd REGULAR_DATA\nnode_f 0 1 x 3\n", 2, "bad number in item 'node_f'"),
    "value count changes": ("step 0 iter 0 cmd REGULAR_DATA\nnode_f 0 1 2 3\nnode_f 1 1 2\n", 3,
                            "item 'node_f' has 2 values here and 3 before"),
    "negative index": ("step 0 iter 0 cmd REGULAR_DATA\nnode_f -1 1 2 3\n", 2, "negative index"),
    "item without values": ("step 0 iter 0 cmd REGULAR_DATA\nnode_f 0\n", 2, "an item line is"),
    "short step line": ("step 0 iter 0\n", 1, "a step line is"),
    "bad negotiation": ("negotiation flags zz count 2 answer OK\n", 1, "bad number in the negotiation line"),
    "line after the end": ("end done\nstep 0 iter 0 cmd REGULAR_DATA\n", 2, "a line after the end line"),
}


@pytest.mark.parametrize("case", BAD.values(), ids=BAD.keys())
def test_bad_record_is_refused_with_its_line(tmp_path, case):
    text, line, why = case
    path = tmp_path / "bad.txt"
    path.write_text(text)
    with pytest.raises(korvo.record.RecordError) as e:
        korvo.record.read(path)
    assert str(e.value).startswith("%s:%d: " % (path, line)), str(e.value)
    assert why in str(e.value)
    assert isinstance(e.value, ValueError)


def test_every_number_of_a_real_record_comes_back_exactly(sim):
    """Random loads from Python, through the solver's record, into the reader."""
    rng = np.random.default_rng(16)
    s = sim("--nodes", 5, "--refnode", "--labels", "--accels", "--steps", 2)
    with korvo.Nodal("127.0.0.1", s.port, 5, refnode=True, labels=True, accels=True, data_and_next=True) as c:
        message = 0
        while c.get_motion():
            c.f[:] = rng.standard_normal((5, 3)) * 10.0 ** rng.integers(-300, 300, (5, 3))
            c.m[:] = rng.standard_normal((5, 3))
            c.d_labels[:] = rng.integers(0, 2 ** 32, 5)
            c.ref.f[:] = rng.standard_normal(3)
            message += 1
            c.put_forces(last=message % 3 == 0)
    rc, rec = s.finish()
    assert rc == 0 and rec.end == "done" and len(rec) == 6

    # Every item line of the text against the reader, value by value.
    message = -1
    checked = 0
    for line in open(s.record_path):
        w = line.split()
        if w[0] == "step":
            message += 1
        elif w[0] == "dt":
            assert rec.dt == float(w[1]), line
        elif w[0] not in ("negotiation", "end"):
            got = rec[w[0]][message]
            if not w[0].startswith(("ref_", "k_ref_")):
                got = got[int(w[1])]
            got = np.asarray(got)
            if got.shape == (3, 3):
                got = got.T  # back to column by column
            assert got.ravel().tolist() == [float(v) for v in w[2:]], line
            checked += 1
    assert checked > 100
