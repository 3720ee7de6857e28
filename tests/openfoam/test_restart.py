"""A run restarted from a written time: the coupling's state (the last pose
and the count of coupled steps) is in that time's uniform/ folder and read
back, and the restarted run couples on from there with a solver that goes
on from the same pose; a solver that starts afresh instead is refused with
both poses named.  Surfaces on nodes and modal surfaces restart alike:
their ties or shapes made again from the undeformed mesh, the loads those
of the unbroken run, a state that is not the dictionary's coupling refused
before anything connects."""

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


# A modal surface: the modalSection plate swinging freely in plunge and
# pitch (modes so heavy that the flow barely loads them, so that korvosim
# restarted at the saved q and q' goes on as the unbroken run does).
from test_modal import lattice, modal_layout, section_case, section_meshed, write_shapes  # noqa: E402,F401

MODAL_SIM = ["--dynamics", "linear", "--mode-freq", "2,3", "--mode-mass", "1e12", "--damping", "0",
             "--dt", "0.01"]
MODAL_Q0 = ["--mode-q0", "0.004,0.02", "--mode-qp0", "0"]
# The reference node held at (0.1, 0, 0), not turned: korvosim takes its
# orientation as Euler angles, whose round trip moves a turned saved R by
# 1e-16, and the flow answers that with loads 1e-10 to 1e-9 apart.
MODAL_TURN = 0.0
MODAL_REF = ["--x0", "0.1,0,0", "--r0", f"euler123:0,0,{MODAL_TURN!r}", "--mass", "1e12", "--inertia", "1e12,1e12,1e12",
             "--stiffness", "1e12,1e12,1e12,1e12,1e12,1e12"]
MODAL_SHAPES = [lambda p: (0, 1, 0), lambda p: (-p[1], p[0], 0)]


def modal_restart_case(c, refnode, steps):
    c.steps(steps)
    c.edit("system/controlDict", r"^writeInterval .*", "writeInterval   3;")
    c.edit("system/controlDict", r"^writePrecision .*", "writePrecision  17;")
    # Tighter than the default, so that a solver started afresh is told
    # from one that goes on (the surface moves by millimetres).
    c.edit("system/controlDict", r"modes\s+2;", "modes 2; poseTolerance 1e-3;")
    points = lattice()
    if refnode:
        c_, s_ = math.cos(MODAL_TURN), math.sin(MODAL_TURN)
        r0 = np.array([[c_, -s_, 0], [s_, c_, 0], [0, 0, 1]])
        points = [tuple(r0.T @ (np.array(p) - [0.1, 0, 0])) for p in points]
        rows = " ".join("%.17g" % v for v in r0.reshape(-1))
        c.edit("system/controlDict", r"modes\s+2;",
               f"modes 2; referenceNode yes; centreOfRotation (0.1 0 0); orientation ({rows});")
    write_shapes(c, points, MODAL_SHAPES)


def modal_state(c, time, np_):
    root = c.path / ("processor0" if np_ > 1 else "") / time / "uniform" / "korvoBody_section"
    return root.read_text()


def modal_go_on(state, refnode):
    """korvosim's options that go on from a saved modal state."""
    q, qp = state_lists(state, "q")[0], state_lists(state, "qDot")[0]
    out = ["--mode-q0", ",".join(repr(v) for v in q), "--mode-qp0", ",".join(repr(v) for v in qp)]
    if refnode:
        x = state_lists(state, "x")[0]
        r = np.array(state_lists(state, "R")[0]).reshape(3, 3)
        out += MODAL_REF + ["--x0", ",".join(repr(v) for v in x),
                            "--r0", "euler123:" + ",".join(repr(v) for v in euler123(r))]
    return out


@pytest.mark.parametrize("refnode", [False, True], ids=["modes", "modes_and_reference_node"])
@pytest.mark.parametrize("np_", [1, 2])
def test_restart_with_modes_sends_the_generalised_forces_of_the_unbroken_run(
        tmp_path_factory, section_meshed, foam_env, refnode, np_):
    c = section_case(tmp_path_factory, section_meshed, foam_env, f"mrestart{np_}{int(refnode)}")
    modal_restart_case(c, refnode, 9)
    layout = modal_layout(2, refnode)
    whole = c.run(["--steps", "9"] + MODAL_SIM + MODAL_Q0 + (MODAL_REF if refnode else []), np=np_,
                  layout=layout)
    assert_done(whole, 9)

    state = modal_state(c, "0.06", np_)
    assert re.search(r"^steps\s+6;", state, re.M) and re.search(r"^modes\s+2;", state, re.M)
    sent = whole.record.step_ends()[5]["nodes"]
    assert state_lists(state, "q")[0] == [sent["k_mode_q"][i][0] for i in range(2)]
    assert state_lists(state, "qDot")[0] == [sent["k_mode_qp"][i][0] for i in range(2)]
    # A comment more in the shape file: the shapes are the same.
    with open(c.path / "constant" / "modeShapes", "a") as f:
        f.write("# the same shapes\n")
    c.edit("system/controlDict", r"^startTime .*", "startTime       0.06;")
    go_on = modal_go_on(state, refnode)
    again = c.run(["--steps", "3"] + MODAL_SIM + go_on, np=np_, layout=layout, decompose=False)
    assert_done(again, 3)
    assert "korvoCoupling section: restart after 6 coupled steps" in again.foam_log

    for a, b in zip(whole.record.step_ends()[6:], again.record.step_ends()):
        for item in ("k_mode_q", "mode_p"):
            va = np.array([a["nodes"][item][i][0] for i in range(2)])
            vb = np.array([b["nodes"][item][i][0] for i in range(2)])
            assert np.abs(va - vb).max() <= 1e-10 * np.abs(va).max(), (item, a["step"], va, vb)
        if refnode:
            # The moment about the node is small against the force times
            # the chord (0.4), which is its scale.
            scale = np.abs(a["items"]["ref_f"]).max()
            for item, s in (("ref_f", scale), ("ref_m", 0.4 * scale)):
                va, vb = np.array(a["items"][item]), np.array(b["items"][item])
                assert np.abs(va - vb).max() <= 1e-10 * s, (item, a["step"], va, vb)


def other_shapes(c):
    write_shapes(c, lattice(), [lambda p: (0, 1, 0), lambda p: (-p[1], 0.5 * p[0], 0)])


def three_modes(c):
    write_shapes(c, lattice(), MODAL_SHAPES + [lambda p: (1, 0, 0)])
    c.edit("system/controlDict", r"modes\s+2;", "modes 3;")


def modal_to_rigid(c):
    c.edit("system/controlDict", r"modes\s+2;[^\n]*\n\s*modeShapes[^\n]*\n", "centreOfRotation (0 0 0);\n")


def modal_with_reference_node(c):
    c.edit("system/controlDict", r"modes\s+2;", "modes 2; referenceNode yes; centreOfRotation (0 0 0);")


def moved_reference_node(c):
    c.edit("system/controlDict", r"centreOfRotation \(0.1 0 0\)", "centreOfRotation (0.1 0.001 0)")


# (id, the first run with the reference node, the dictionary's or the
# file's change, korvosim's options or None (refused before it connects),
# what the log says)
MODAL_RESTART_REFUSED = [
    ("shape_file_has_other_shapes", False, other_shapes, None,
     "korvoCoupling section: the state saved at time 0.03 (uniform/korvoBody_section) was run with the"
     " mode shapes of "),
    ("dictionary_has_another_mode_count", False, three_modes, None,
     "korvoCoupling section: the state saved at time 0.03 (uniform/korvoBody_section) is of 2 modes, the"
     " dictionary's modes entry of 3 modes: the restart is refused"),
    ("dictionary_is_a_rigid_body", False, modal_to_rigid, None,
     "the state saved at time 0.03 (uniform/korvoBody_section) is of 2 modes, the dictionary's modes entry"
     " of none (a rigid body): the restart is refused"),
    ("dictionary_has_a_reference_node", False, modal_with_reference_node, None,
     "the state saved at time 0.03 (uniform/korvoBody_section) has its shapes in the global frame, the"
     " dictionary's referenceNode yes: the restart is refused"),
    ("dictionary_moves_the_reference_node", True, moved_reference_node, None,
     "the state saved at time 0.03 (uniform/korvoBody_section) has the reference node at t = 0 at x0"
     " (0.10000000000000001 0 0) R0 (1 0 0 0 1 0 0 0 1), the dictionary's centreOfRotation (0.10000000000000001"
     " 0.001 0) and orientation (1 0 0 0 1 0 0 0 1): the restart is refused"),
    ("solver_starts_afresh", False, None, ["--mode-q0", "0.004,0.02", "--mode-qp0", "0"],
     "korvoCoupling section: step 3: the solver's first modal coordinates are not the ones the run starts"
     " from: carried back one step (dt 0.01) by their rates they are q ("),
]


@pytest.mark.parametrize("refnode,change,sim,message", [c[1:] for c in MODAL_RESTART_REFUSED],
                         ids=[c[0] for c in MODAL_RESTART_REFUSED])
def test_restart_with_other_modes_is_refused_before_the_first_step(tmp_path_factory, section_meshed,
                                                                   foam_env, refnode, change, sim, message):
    c = section_case(tmp_path_factory, section_meshed, foam_env, "mrefused")
    modal_restart_case(c, refnode, 3)
    first = c.run(["--steps", "3"] + MODAL_SIM + MODAL_Q0 + (MODAL_REF if refnode else []),
                  layout=modal_layout(2, refnode))
    assert_done(first, 3)
    c.steps(6)
    c.edit("system/controlDict", r"^startTime .*", "startTime       0.03;")
    if change:
        change(c)
    if sim:
        r = c.run(["--steps", "3"] + MODAL_SIM + sim, layout=modal_layout(2), sim_timeout=20)
        assert not r.record.messages
        rc, log = r.foam_rc, r.foam_log
    else:
        c.set_port(1)
        rc, log = c.foam(1)
    assert rc != 0
    assert message in log, log[-3000:]
    assert "FOAM FATAL ERROR" in log
    assert " step 3 iteration 0" not in log
    if sim:
        state = modal_state(c, "0.03", 1)
        saved = " ".join("%.9g" % v for v in state_lists(state, "q")[0])
        assert f"the run starts from q ({saved}) (the state saved at time 0.03)" in log, log[-3000:]
