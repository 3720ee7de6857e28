"""A run restarted from a written time: the coupling's state (the last pose
and the count of coupled steps) is in that time's uniform/ folder and read
back, and the restarted run couples on from there."""

import re

import numpy as np

SIM = ["--dt", "0.01", "--omega", "0,0,2"]


def test_restart_reads_the_coupling_state_of_the_written_time(case):
    case.steps(6)
    case.edit("system/controlDict", r"^writeInterval .*", "writeInterval   3;")
    first = case.run(["--steps", "6"] + SIM)
    assert first.foam_rc == 0 and first.sim_rc == 0 and first.record.end == "done"

    state = (case.path / "0.03" / "uniform" / "korvoBody_body").read_text()
    assert re.search(r"^steps\s+3;", state, re.M)
    x = [float(v) for v in re.search(r"^x\s+\(([^)]*)\);", state, re.M).group(1).split()]
    sent = first.record.step_ends()[2]["items"]["k_ref_x"]
    np.testing.assert_allclose(x, sent, rtol=1e-11)

    # On from the latest time, 0.06, for 3 more steps with a solver that
    # takes them.
    case.steps(9)
    second = case.run(["--steps", "3"] + SIM)
    assert second.foam_rc == 0, second.foam_log[-3000:]
    assert second.sim_rc == 0 and second.record.end == "done"
    assert "korvoCoupling body: restart after 6 coupled steps" in second.foam_log
    assert "korvoCoupling body: step 6 iteration 0 (step end)" in second.foam_log
    assert "korvoCoupling body: step 8 iteration 0 (step end)" in second.foam_log
    assert (case.path / "0.09" / "U").exists()
