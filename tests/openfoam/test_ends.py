"""How a coupled run ends: the solver's ES_ABORT ends OpenFOAM in order,
OpenFOAM ending first leaves korvosim reporting the closed peer, and a
connection that breaks is a FatalError naming the solver."""

import re

SIM = ["--dt", "0.01", "--omega", "0,0,2"]


def test_run_longer_than_the_solvers_ends_in_order_at_abort(case):
    case.steps(10)
    r = case.run(["--steps", "4"] + SIM)
    assert r.sim_rc == 0 and r.record.end == "done", r.sim_err
    assert r.foam_rc == 0, r.foam_log[-3000:]
    assert "the solver ended the run (ES_ABORT) after 4 steps: time 0.05 is the last" in r.foam_log
    # The step that got the abort is finished and written, and none after it.
    assert (case.path / "0.05" / "U").exists()
    assert not (case.path / "0.06").exists()
    assert r.foam_log.rstrip().endswith("End")


def test_run_shorter_than_the_solvers_leaves_it_reporting_the_closed_peer(case):
    case.steps(3)
    r = case.run(["--steps", "6"] + SIM)
    assert r.foam_rc == 0, r.foam_log[-3000:]
    assert r.record.end == "peer-closed"
    assert r.sim_rc == 1
    assert len(r.record.step_ends()) == 3


def test_broken_connection_is_a_fatal_error_naming_the_solver(case):
    case.steps(6)
    r = case.run(["--steps", "6", "--close-mid-block", "--fault-step", "2"] + SIM)
    assert r.foam_rc != 0
    assert r.record.end == "cut"
    m = re.search(r"korvoCoupling body: connection to the Korvo solver at 127\.0\.0\.1:(\d+) broken"
                  r" while waiting for the pose: (.+)", r.foam_log)
    assert m, r.foam_log[-3000:]
    # The library's own text of the failure, as it was logged.
    assert f"korvoCoupling body: {m.group(2)}" in r.foam_log.split("FOAM FATAL ERROR")[0]
    assert "FOAM FATAL ERROR" in r.foam_log


def test_broken_connection_ends_every_rank(case):
    case.steps(6)
    r = case.run(["--steps", "6", "--close-mid-block", "--fault-step", "1"] + SIM, np=2)
    assert r.foam_rc != 0
    assert "broken while waiting for the pose" in r.foam_log


def test_refused_negotiation_is_a_fatal_error(case):
    case.steps(2)
    r = case.run(["--steps", "2", "--refuse"] + SIM)
    assert r.foam_rc != 0
    assert "broken while connecting: got ABORT from peer" in r.foam_log, r.foam_log[-3000:]


def test_coupling_without_its_motion_solver_is_a_fatal_error(case):
    # The mesh never takes the pose: no loads would ever go to the solver.
    case.steps(3)
    case.edit("constant/dynamicMeshDict", r"^dynamicFvMesh .*", "dynamicFvMesh staticFvMesh;")
    r = case.run(["--steps", "3"] + SIM)
    assert r.foam_rc != 0
    assert "korvoCoupling body: time step 0.01 took no pose from the solver" in r.foam_log, r.foam_log[-3000:]
    assert r.record.end == "peer-closed"
