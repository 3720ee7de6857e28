"""Every pose the solver sends is checked before the mesh moves: a NaN or
infinite value, or an orientation matrix that is not a rotation, ends the
run with a FatalError naming the coupling, the step, the node and the
fault, on every rank, instead of a floating-point trap in a linear solver
(or NaN fields)."""

import math
import re

import numpy as np
import pytest

from conftest import TUTORIAL_R0, TUTORIAL_X0
from pose_peer import PosePeer, mat_values

NAN, INF = math.nan, math.inf
R0 = np.array(TUTORIAL_R0)
SHEAR = np.array([[1, 0.02, 0], [0, 1, 0], [0, 0, 1]])
MIRROR = np.diag([1, 1, -1])
BAD_AT = 2      # the step whose pose is bad

# (id, position, orientation matrix, what the log says)
RIGID = [
    ("position_nan", [NAN, 0.44, 0.59], R0, "its position (nan 0.44 0.59) is not finite"),
    ("position_infinite", [0.87, INF, 0.59], R0, "its position (0.87 inf 0.59) is not finite"),
    ("matrix_scaled", TUTORIAL_X0, 1.01 * R0, "is not orthonormal: R R^T - I reaches 0.0201"),
    ("matrix_sheared", TUTORIAL_X0, SHEAR @ R0, "is not orthonormal"),
    ("matrix_mirrored", TUTORIAL_X0, MIRROR @ R0, "is a mirror (determinant -1), not a rotation"),
    ("matrix_zero", TUTORIAL_X0, np.zeros((3, 3)), "is not orthonormal: R R^T - I reaches 1"),
    ("matrix_nan", TUTORIAL_X0, np.full((3, 3), NAN), "its orientation (nan nan nan"),
]


def rigid_script(x, r):
    def script(step):
        if step < BAD_AT:
            return {"x": TUTORIAL_X0, "rot": mat_values(R0)}
        return {"x": x, "rot": mat_values(r)}
    return script


def assert_refused(run, peer, message, np_=1):
    assert run.foam_rc != 0
    assert message in run.foam_log, run.foam_log[-3000:]
    assert "FOAM FATAL ERROR" in run.foam_log
    assert "sigFpe" not in run.foam_log
    # The steps before went out; the bad one closed the connection.
    assert peer.end == "peer-closed"
    assert [s for s, _, _ in peer.loads] == list(range(BAD_AT))
    assert f"step {BAD_AT} iteration 0 (step end)" not in run.foam_log


@pytest.mark.parametrize("x,r,message", [c[1:] for c in RIGID], ids=[c[0] for c in RIGID])
def test_unsound_reference_pose_is_a_fatal_error_naming_step_and_fault(case, x, r, message):
    case.steps(4)
    peer = PosePeer(rigid_script(x, r), steps=4)
    run = case.run_peer(peer)
    assert_refused(run, peer, message)
    assert f"korvoCoupling body: step {BAD_AT} iteration 0: the solver's reference node: its " in run.foam_log


def test_unsound_pose_ends_every_rank(case):
    case.steps(4)
    peer = PosePeer(rigid_script(TUTORIAL_X0, 1.01 * R0), steps=4)
    run = case.run_peer(peer, np=2)
    assert_refused(run, peer, "step 2 iteration 0: the solver's reference node: its orientation matrix")
    assert "FOAM parallel run exiting" in run.foam_log


def test_rotation_vector_not_finite_is_refused(case):
    case.edit("system/controlDict", r"rhoInf\s+1;(?=\n\s*\}\n\n\s*forces)",
              "rhoInf 1; referenceRotation vector;")
    case.steps(4)
    # The rotation vector of the dictionary's orientation.
    angle = math.acos((np.trace(R0) - 1) / 2)
    axis = np.array([R0[2, 1] - R0[1, 2], R0[0, 2] - R0[2, 0], R0[1, 0] - R0[0, 1]])
    theta0 = list(angle * axis / np.linalg.norm(axis))
    peer = PosePeer(lambda s: {"x": TUTORIAL_X0, "rot": theta0 if s < BAD_AT else [0, INF, 0]},
                    steps=4, ref_rot="theta")
    run = case.run_peer(peer)
    assert_refused(run, peer, "the solver's reference node: its orientation (0 inf 0) is not finite")


FLAP_NODES = [[0, y, 0] for y in (-0.7685213074469699, -0.2561737691489899,
                                  0.2561737691489899, 0.7685213074469699)]


@pytest.mark.parametrize("np_", [1, 2])
def test_unsound_node_pose_names_the_node_and_its_label(flap_case, np_):
    flap_case.steps(4)
    eye = mat_values(np.eye(3))

    def script(step):
        nodes = [(x, eye) for x in FLAP_NODES]
        if step >= BAD_AT:
            nodes[2] = (FLAP_NODES[2], mat_values(SHEAR))
        return {"nodes": nodes}
    peer = PosePeer(script, steps=4, refnode=False, nodes=4, labels=[1000, 1001, 1002, 1003],
                    rot="mat")
    run = flap_case.run_peer(peer, np=np_)
    assert_refused(run, peer, "korvoCoupling flap: step 2 iteration 0: the solver's node 2 (label 1002):"
                   " its orientation matrix (1 0 0 0.02 1 0 0 0 1) (column by column) is not orthonormal")


OFF_X0 = ",".join(repr(v + d) for v, d in zip(TUTORIAL_X0, (0.01, 0, 0)))
# (id, korvosim's start, the coupling's extra entries, refused)
FIRST_POSE = [
    ("centre_a_centimetre_off", ["--x0", OFF_X0], "", True),
    ("centre_off_within_a_wider_tolerance", ["--x0", OFF_X0], "poseTolerance 0.05;", False),
]


@pytest.mark.parametrize("start,entries,refused", [c[1:] for c in FIRST_POSE], ids=[c[0] for c in FIRST_POSE])
def test_first_pose_far_from_the_dictionarys_is_refused_naming_both(case, start, entries, refused):
    if entries:
        case.edit("system/controlDict", r"rhoInf\s+1;(?=\n\s*\}\n\n\s*forces)", "rhoInf 1; " + entries)
    case.steps(3)
    r = case.run(["--steps", "3", "--dt", "0.01", "--omega", "0,0,2"] + start, sim_timeout=20)
    if not refused:
        assert r.foam_rc == 0 and r.sim_rc == 0 and r.record.end == "done", r.foam_log[-3000:]
        return
    assert r.foam_rc != 0
    m = re.search(r"korvoCoupling body: step 0: the solver's first pose is not the one the run starts from:"
                  r" carried back one step \(dt 0.01\) by its velocities it is x \(([^)]*)\) R \(", r.foam_log)
    assert m, r.foam_log[-3000:]
    # korvosim's x0, to the second-order rest of the turn over one step.
    np.testing.assert_allclose([float(v) for v in m.group(1).split()],
                               [float(v) for v in OFF_X0.split(",")], atol=3e-4)
    assert ("the run starts from x (0.876581297 0.442762187 0.589971928) R (0.975170327 -0.097843395"
            " -0.198669331 ") in r.foam_log
    assert "(the dictionary's centreOfRotation and orientation, R row by row): they put the surface up to 0.01" \
        in r.foam_log
    assert "more than poseTolerance 0.003;" in r.foam_log
    assert not r.record.messages
