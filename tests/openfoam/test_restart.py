"""A run restarted from a written time: the coupling's state (the last pose
and the count of coupled steps) is in that time's uniform/ folder and read
back, and the restarted run couples on from there with a solver that goes
on from the same pose; a solver that starts afresh instead is refused with
both poses named."""

import math
import re

import numpy as np
import pytest

from conftest import TUTORIAL_R0, TUTORIAL_X0
from nodal_support import assert_done, make_nodal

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


# A flexible surface on the solver's nodes: the flap tutorial's four nodes,
# turned about the origin by korvosim (a steady turn goes on exactly from
# the poses of any time, so a solver restarted at the nodes' saved poses
# continues the unbroken run's motion).
FLAP_LAYOUT = ["--nodes", "4", "--labels", "--rot", "mat"]
FLAP_NODES_Y = (-0.7685213074469699, -0.2561737691489899, 0.2561737691489899, 0.7685213074469699)


def state_lists(text, name):
    """The items of a list entry of a saved state: numbers per item."""
    m = re.search(rf"^{name}\s(.*?);", text, re.M | re.S)
    assert m, name
    inner = [[float(v) for v in g.split()] for g in re.findall(r"\(([^()]*)\)", m.group(1))]
    uniform = re.match(r"\s*(\d+)\s*\{", m.group(1))     # N{item}: N equal items
    return inner * int(uniform.group(1)) if uniform else inner


def flap_state(case, time, np_):
    root = case.path / ("processor0" if np_ > 1 else "") / time / "uniform" / "korvoBody_flap"
    return root.read_text()


def node_file(path, xs, rs, labels):
    """korvosim's --node-file: positions, frames (column by column), labels."""
    with open(path, "w") as f:
        for x, r, label in zip(xs, rs, labels):
            cols = np.asarray(r).reshape(3, 3).T.ravel()
            f.write(" ".join(repr(float(v)) for v in x) + " mat " + " ".join(repr(float(v)) for v in cols)
                    + f" label {int(label)}\n")
    return path


def nodal_restart_case(case, refnode, steps):
    case.steps(steps)
    case.edit("system/controlDict", r"^writeInterval .*", "writeInterval   3;")
    # Every digit of the fields, so the restart starts from the unbroken
    # run's very state.
    case.edit("system/controlDict", r"^writePrecision .*", "writePrecision  17;")
    if refnode:
        rows = " ".join(repr(v) for row in TUTORIAL_R0 for v in row)
        case.edit("system/controlDict", r"referenceNode\s+no;",
                  "referenceNode yes; centreOfRotation (" + " ".join(repr(v) for v in TUTORIAL_X0)
                  + f"); orientation ({rows});")
    return node_file(case.path / "nodes0.txt", [[0, y, 0] for y in FLAP_NODES_Y], [np.eye(3)] * 4,
                     range(1000, 1004))


@pytest.mark.parametrize("refnode", [False, True], ids=["nodes", "nodes_and_reference_node"])
@pytest.mark.parametrize("np_", [1, 2])
def test_restart_with_nodes_sends_the_loads_of_the_unbroken_run(flap_case, refnode, np_):
    layout = FLAP_LAYOUT + (["--refnode"] if refnode else [])
    nodes0 = nodal_restart_case(flap_case, refnode, 9)
    whole = flap_case.run(["--steps", "9", "--node-file", str(nodes0)] + SIM, np=np_, layout=layout)
    assert_done(whole, 9)

    # On from 0.06 with a solver started at the state saved there.
    state = flap_state(flap_case, "0.06", np_)
    assert re.search(r"^steps\s+6;", state, re.M) and re.search(r"^nodes\s+4;", state, re.M)
    xs, rs = state_lists(state, "nodeX"), state_lists(state, "nodeR")
    labels = state_lists(state, "labels")[0]
    assert labels == [1000, 1001, 1002, 1003]
    sent = whole.record.step_ends()[5]["nodes"]["k_node_x"]
    np.testing.assert_allclose(xs, [sent[i] for i in range(4)], rtol=0, atol=1e-14)
    go_on = ["--steps", "3", "--node-file", str(node_file(flap_case.path / "nodes6.txt", xs, rs, labels))]
    if refnode:
        x = state_lists(state, "x")[0]
        r = np.array(state_lists(state, "R")[0]).reshape(3, 3)
        go_on += ["--x0", ",".join(repr(v) for v in x), "--r0", "euler123:" + ",".join(repr(v) for v in euler123(r))]
    flap_case.edit("system/controlDict", r"^startTime .*", "startTime       0.06;")
    again = flap_case.run(go_on + SIM, np=np_, layout=layout, decompose=False)
    assert_done(again, 3)
    assert "korvoCoupling flap: restart after 6 coupled steps" in again.foam_log

    # The same poses and the same loads as the unbroken run's last 3 steps.
    for a, b in zip(whole.record.step_ends()[6:], again.record.step_ends()):
        for item in ("k_node_x", "node_f", "node_m") + (("k_ref_x", "ref_f", "ref_m") if refnode else ()):
            if item.startswith("k_ref") or item.startswith("ref"):
                va, vb = np.array(a["items"][item]), np.array(b["items"][item])
            else:
                va = np.array([a["nodes"][item][i] for i in range(4)])
                vb = np.array([b["nodes"][item][i] for i in range(4)])
            assert np.abs(va - vb).max() <= 1e-10 * np.abs(va).max(), (item, a["step"], va, vb)


def make_nodes(labels):
    return lambda case: case.edit("system/controlDict", r"nodes\s+\([^)]*\);", f"nodes {labels};")


def make_rigid(case):
    case.edit("system/controlDict", r"nodes\s+\([^)]*\);", "centreOfRotation (0 0 0);")
    case.edit("system/controlDict", r"^\s*(rotation|referenceNode)\s+\w+;\n", "")


# (id, the dictionary's change, the solver's layout and options or None
# (refused before it connects), what the log says)
RESTART_REFUSED = [
    ("dictionary_has_another_count", make_nodes("(1000 1001 1002 1003 1004)"), None,
     "korvoCoupling flap: the state saved at time 0.03 (uniform/korvoBody_flap) is of 4 nodes, the"
     " dictionary's nodes entry of 5: the restart is refused"),
    ("dictionary_has_other_labels", make_nodes("(1000 1001 1002 1005)"), None,
     "korvoCoupling flap: the state saved at time 0.03 (uniform/korvoBody_flap) has label 1003 at node 3,"
     " the dictionary's nodes list 1005 there: the restart is refused"),
    ("dictionary_has_a_count_only", make_nodes("4"), None,
     "the state saved at time 0.03 (uniform/korvoBody_flap) has node labels, the dictionary's nodes entry"
     " gives a count: the restart is refused"),
    ("dictionary_is_a_rigid_body", make_rigid, None,
     "the state saved at time 0.03 (uniform/korvoBody_flap) is of 4 nodes, the dictionary's nodes entry"
     " of none (a rigid body): the restart is refused"),
    ("solver_has_another_count", None, ["--nodes", "5", "--labels", "--rot", "mat"],
     "broken while connecting"),
    ("solver_has_other_labels", None, FLAP_LAYOUT + ["--label-base", "2000"],
     "the solver's node 0 has label 2000, the dictionary's nodes list 1000 there"),
]


@pytest.mark.parametrize("change,layout,message", [c[1:] for c in RESTART_REFUSED],
                         ids=[c[0] for c in RESTART_REFUSED])
def test_restart_with_other_nodes_is_refused_before_the_first_step(flap_case, change, layout, message):
    nodes0 = nodal_restart_case(flap_case, False, 3)
    first = flap_case.run(["--steps", "3", "--node-file", str(nodes0)] + SIM, layout=FLAP_LAYOUT)
    assert_done(first, 3)
    flap_case.steps(6)
    flap_case.edit("system/controlDict", r"^startTime .*", "startTime       0.03;")
    if change:
        change(flap_case)
    if layout:
        r = flap_case.run(["--steps", "3"] + SIM, layout=layout, sim_timeout=20)
        assert not r.record.messages
        log = r.foam_log
        rc = r.foam_rc
    else:
        rc, log = flap_case.foam(1)
    assert rc != 0
    assert message in log, log[-3000:]
    assert "FOAM FATAL ERROR" in log
    assert " step 3 iteration 0" not in log


def test_restart_of_a_rigid_body_with_nodes_is_refused_before_the_first_step(case, first):
    # On from the latest time, 0.06, with the body turned into nodes.
    make_nodal(case, 3, "referenceNode yes;")
    rc, log = case.foam(1)
    assert rc != 0
    assert ("korvoCoupling body: the state saved at time 0.06 (uniform/korvoBody_body) is of a rigid"
            " body, the dictionary's nodes entry of a flexible surface: the restart is refused") in log, log[-3000:]
    assert " step 6 iteration 0" not in log
