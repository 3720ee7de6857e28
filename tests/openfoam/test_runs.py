"""The tutorial coupled with korvosim, serial and on 2 ranks: both sides end
in order, the loads korvosim received are OpenFOAM's own forces of the body
moved to the reference node, the body sits where the received pose puts it,
and the two runs agree."""

import math

import numpy as np
import pytest

from conftest import TUTORIAL_R0, TUTORIAL_X0, patch_points, read_foam_list, read_vectors, serial_and_parallel

STEPS = 20
SIM = ["--steps", str(STEPS), "--dt", "0.01", "--omega", "0,0,2"]


@pytest.fixture(scope="module")
def runs(tmp_path_factory, meshed, foam_env):
    return serial_and_parallel(tmp_path_factory, meshed, foam_env, SIM)


def pose(msg):
    x = np.array(msg["items"]["k_ref_x"])
    r = np.array(msg["items"]["k_ref_r"]).reshape(3, 3).T  # column by column on the wire
    return x, r


@pytest.mark.parametrize("np_", [1, 2])
def test_coupled_run_ends_done_on_both_sides(runs, np_):
    r = runs[np_]
    assert r.foam_rc == 0, r.foam_log[-3000:]
    assert r.sim_rc == 0, r.sim_err
    assert r.record.end == "done"
    ends = r.record.step_ends()
    assert [m["step"] for m in ends] == list(range(STEPS))
    assert all(m["cmd"] == "REGULAR_DATA_AND_GOTO_NEXT_STEP" for m in ends)
    assert "connected to the Korvo solver" in r.foam_log


def planar(f, m):
    """The loads of the 2-D problem (the mesh's normal z): the force in the
    plane, the moment about the normal."""
    return np.array([f[0], f[1], 0.0]), np.array([0.0, 0.0, m[2]])


@pytest.mark.parametrize("np_", [1, 2])
def test_loads_are_the_forces_output_moved_to_the_reference_node(runs, np_):
    r = runs[np_]
    root = r.case.path / "postProcessing" / "forces" / "0"
    force = read_vectors(root / "force.dat")
    moment = read_vectors(root / "moment.dat")   # about the origin
    ends = r.record.step_ends()
    assert len(force) == STEPS
    for m in ends:
        t = round((m["step"] + 1) * 0.01, 9)
        f = np.array(m["items"]["ref_f"])
        mo = np.array(moment[t])
        x, _ = pose(m)
        want_f, want_m = planar(np.array(force[t]), mo - np.cross(x, force[t]))
        # The forces output has 13 digits: the loads agree to them; the
        # 2-D problem's loads have nothing out of its plane.
        np.testing.assert_allclose(f, want_f, rtol=1e-10, atol=1e-13 * np.abs(force[t]).max())
        np.testing.assert_allclose(np.array(m["items"]["ref_m"]), want_m,
                                   rtol=1e-9, atol=1e-11 * np.abs(mo).max())
        assert f[2] == 0 and m["items"]["ref_m"][:2] == [0, 0]


def test_moment_transfer_holds_exactly_in_every_message(runs):
    # What went out is M_O - x_ref x F with the x_ref of the same message:
    # the moment about the origin it implies is the same whatever x_ref was
    # (about the normal: the 2-D problem's).
    r = runs[1]
    root = r.case.path / "postProcessing" / "forces" / "0"
    moment = read_vectors(root / "moment.dat")
    for m in r.record.step_ends():
        t = round((m["step"] + 1) * 0.01, 9)
        x, _ = pose(m)
        f = np.array(m["items"]["ref_f"])
        mo = np.array(m["items"]["ref_m"]) + np.cross(x, f)
        np.testing.assert_allclose(mo[2], moment[t][2], rtol=1e-9, atol=1e-12)


def test_body_points_sit_where_the_received_pose_puts_them(runs):
    r = runs[1]
    mesh0 = r.case.path / "constant" / "polyMesh"
    p0 = np.array(read_foam_list(mesh0 / "points"))
    body = patch_points(mesh0, "body")
    walls = patch_points(mesh0, "walls")
    x0, r0 = np.array(TUTORIAL_X0), np.array(TUTORIAL_R0)
    ends = r.record.step_ends()
    for t, step in (("0.1", 9), ("0.2", 19)):
        p = np.array(read_foam_list(r.case.path / t / "polyMesh" / "points"))
        x, rot = pose(ends[step])
        q = rot @ r0.T
        want = x + (p0[body] - x0) @ q.T
        assert np.abs(p[body] - want).max() < 1e-7
        # A turn about z keeps the 2-D mesh in its planes; the channel's
        # walls (beyond the outer distance) stay.
        assert np.abs(p[:, 2] - p0[:, 2]).max() < 1e-12
        assert np.abs(p[walls] - p0[walls]).max() < 1e-12
        # It did turn: 2 rad/s over the time.
        assert math.isclose(math.atan2(q[1, 0], q[0, 0]), 2 * float(t), rel_tol=1e-9)


def read_point_scalars(path):
    """The internal values of an ASCII point scalar field."""
    text = path.read_text()
    i = text.index("internalField")
    start = text.index("(", i) + 1
    return np.array([float(v) for v in text[start:text.index(")", start)].split()])


def test_points_between_the_distances_blend_in_the_global_frame(runs):
    # A point of blend factor s goes to x0 + s (x - x0) + (R R0^T)^s (p0 - x0):
    # here a turn about z by s times the body's angle, so the mesh stays
    # in its planes and the blend zone turns with the body.
    r = runs[1]
    p0 = np.array(read_foam_list(r.case.path / "constant" / "polyMesh" / "points"))
    s = read_point_scalars(r.case.path / "0" / "motionScale")
    assert ((s > 0) & (s < 1)).sum() > 100
    x0, r0 = np.array(TUTORIAL_X0), np.array(TUTORIAL_R0)
    x, rot = pose(r.record.step_ends()[19])
    q = rot @ r0.T
    angle = math.atan2(q[1, 0], q[0, 0])
    c, sn = np.cos(s * angle), np.sin(s * angle)
    d = p0 - x0
    want = np.empty_like(p0)
    want[:, 0] = x0[0] + s * (x - x0)[0] + c * d[:, 0] - sn * d[:, 1]
    want[:, 1] = x0[1] + s * (x - x0)[1] + sn * d[:, 0] + c * d[:, 1]
    want[:, 2] = p0[:, 2]
    p = np.array(read_foam_list(r.case.path / "0.2" / "polyMesh" / "points"))
    assert np.abs(p - want).max() < 1e-9


def test_serial_and_parallel_loads_agree(runs):
    a = runs[1].record.step_ends()
    b = runs[2].record.step_ends()
    assert len(a) == len(b) == STEPS
    for ma, mb in zip(a, b):
        for item in ("ref_f", "ref_m"):
            va, vb = np.array(ma["items"][item]), np.array(mb["items"][item])
            assert np.abs(va - vb).max() <= 1e-4 * np.abs(va).max()
