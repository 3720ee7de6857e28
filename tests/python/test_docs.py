"""The loops of docs/python.md, as printed there, against korvosim.  The
shortest loop, with the defaults, delivers the loads of every step.  The
complete adapter runs to the end, each step converges at its second
iteration (the solver sends the same kinematics within a step), and every
load the solver received is the adapter's law applied to the kinematics it
sent."""

import os

import numpy as np

from conftest import SOURCE_DIR, WAIT, run_python

DOC = os.path.join(os.environ.get("KORVO_SOURCE_DIR", SOURCE_DIR), "docs", "python.md")


def doc_source(heading):
    """The first python block after the heading."""
    text = open(DOC, encoding="utf-8").read()
    after = text[text.index(heading):]
    start = after.index("```python\n") + len("```python\n")
    return after[start:after.index("```\n", start)]


def adapter_source():
    return doc_source("## A complete adapter")


def test_the_shortest_loop_delivers_every_load_with_the_defaults(sim, tmp_path):
    script = tmp_path / "shortest.py"
    script.write_text(doc_source("## The shortest loop"))
    s = sim("--nodes", 3, "--refnode", "--steps", 4)
    child = run_python(str(script), "127.0.0.1", s.port)
    out, err = child.communicate(timeout=WAIT)
    assert child.returncode == 0 and (out, err) == ("", ""), err
    rc, rec = s.finish()
    assert rc == 0 and rec.end == "done", s.stderr()
    assert rec.commands == ["REGULAR_DATA_AND_GOTO_NEXT_STEP"] * 4
    for m in range(4):
        f = -50.0 * rec["k_node_xp"][m]
        np.testing.assert_array_equal(rec["node_f"][m], f, err_msg="message %d" % m)
        np.testing.assert_array_equal(rec["ref_f"][m], f.sum(axis=0), err_msg="message %d" % m)


def test_the_documented_adapter_runs_against_korvosim(sim, tmp_path):
    script = tmp_path / "adapter.py"
    script.write_text(adapter_source())
    s = sim("--nodes", 3, "--refnode", "--labels", "--steps", 3)
    child = run_python(str(script), "127.0.0.1", s.port, 3)
    out, err = child.communicate(timeout=WAIT)
    assert child.returncode == 0, err
    assert out == "adapter: the solver ended the run\n" and err == ""
    rc, rec = s.finish()
    assert rc == 0 and rec.end == "done", s.stderr()

    assert rec.commands == ["REGULAR_DATA", "REGULAR_DATA_AND_GOTO_NEXT_STEP"] * 3
    assert rec.iterations.tolist() == [0, 1] * 3
    first = rec["k_node_x"][0]
    for m in range(6):
        x, xp, omega = rec["k_node_x"][m], rec["k_node_xp"][m], rec["k_node_omega"][m]
        f = -50.0 * (x - first) - 2.0 * xp
        np.testing.assert_array_equal(rec["node_f"][m], f)
        np.testing.assert_array_equal(rec["node_m"][m], -0.5 * omega)
        np.testing.assert_array_equal(rec["node_label"][m], rec["k_node_label"][m])
        np.testing.assert_allclose(rec["ref_f"][m], f.sum(axis=0), rtol=1e-15, atol=1e-15)
        ref_m = (np.cross(x - rec["k_ref_x"][m], f) - 0.5 * omega).sum(axis=0)
        np.testing.assert_allclose(rec["ref_m"][m], ref_m, rtol=1e-12, atol=1e-15)
        assert rec["ref_label"][m] == rec["k_ref_label"][m] == 500
