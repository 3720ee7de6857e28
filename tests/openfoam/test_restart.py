"""A run restarted from a written time: the coupling's state (the last pose
and the count of coupled steps) is in that time's uniform/ folder and read
back, and the restarted run couples on from there with a solver that goes
on from the same pose; a solver that starts afresh instead is refused with
both poses named."""

import math
import re

import numpy as np
import pytest

SIM = ["--dt", "0.01", "--omega", "0,0,2"]


def saved_pose(case, time):
    state = (case.path / time / "uniform" / "korvoBody_body").read_text()
    x = [float(v) for v in re.search(r"^x\s+\(([^)]*)\);", state, re.M).group(1).split()]
    r = np.array([float(v) for v in re.search(r"^R\s+\(([^)]*)\);", state, re.M).group(1).split()])
    return state, x, r.reshape(3, 3)


def euler123(r):
    """Euler angles 1-2-3 of a rotation matrix: R = R1(a) R2(b) R3(c)."""
    return [math.atan2(-r[1, 2], r[2, 2]), math.asin(r[0, 2]), math.atan2(-r[0, 1], r[0, 0])]


@pytest.fixture
def first(case):
    case.steps(6)
    case.edit("system/controlDict", r"^writeInterval .*", "writeInterval   3;")
    run = case.run(["--steps", "6"] + SIM)
    assert run.foam_rc == 0 and run.sim_rc == 0 and run.record.end == "done"
    case.steps(9)
    return run


def test_restart_reads_the_coupling_state_of_the_written_time(case, first):
    state, x, _ = saved_pose(case, "0.03")
    assert re.search(r"^steps\s+3;", state, re.M)
    sent = first.record.step_ends()[2]["items"]["k_ref_x"]
    np.testing.assert_allclose(x, sent, rtol=1e-11)

    # On from the latest time, 0.06, for 3 more steps with a solver that
    # takes them from the pose saved there (korvosim's motion started at
    # that pose: the same turn about the origin).
    _, x6, r6 = saved_pose(case, "0.06")
    go_on = ["--x0", ",".join(repr(v) for v in x6), "--r0", "euler123:" + ",".join(repr(v) for v in euler123(r6))]
    second = case.run(["--steps", "3"] + SIM + go_on)
    assert second.foam_rc == 0, second.foam_log[-3000:]
    assert second.sim_rc == 0 and second.record.end == "done"
    assert "korvoCoupling body: restart after 6 coupled steps" in second.foam_log
    assert "korvoCoupling body: step 6 iteration 0 (step end)" in second.foam_log
    assert "korvoCoupling body: step 8 iteration 0 (step end)" in second.foam_log
    assert (case.path / "0.09" / "U").exists()


def test_restart_against_a_solver_starting_afresh_is_refused_naming_both_poses(case, first):
    # korvosim from step 0 would snap the body back to its angle at 0.01.
    second = case.run(["--steps", "3"] + SIM, sim_timeout=20)
    assert second.foam_rc != 0
    m = re.search(r"korvoCoupling body: step 6: the solver's first pose is not the one the run starts"
                  r" from: carried back one step \(dt 0.01\) by its velocities it is x \(([^)]*)\) R \([^)]*\),"
                  r" the run starts from x \(([^)]*)\) R \([^)]*\) \(the state saved at time 0.06, R row by"
                  r" row\): they put the surface up to (\S+) apart, more than poseTolerance (\S+); start"
                  r" the solver at the same pose and step", second.foam_log)
    assert m, second.foam_log[-3000:]
    _, x6, _ = saved_pose(case, "0.06")
    np.testing.assert_allclose([float(v) for v in m.group(2).split()], x6, rtol=1e-8)
    assert float(m.group(3)) > 0.01
    assert not second.record.messages
