"""A 2-D case (one cell deep, empty front and back): the loads sent are
those of the 2-D problem (the force in the plane, the moment about the
normal), so a body whose reference node lies off the mesh's mid-plane is
not tilted by moments of the depth offset; a pose that would move the body
out of the plane is refused, saying why."""

import shutil
import subprocess

import numpy as np
import pytest

from conftest import RUN_TIMEOUT, TUTORIAL, Case, patch_points, read_foam_list
from nodal_support import assert_done

STEPS = 10
# A body free in every direction: loads out of the plane would tilt it.
FREE = ["--dynamics", "rigid", "--mass", "0.1", "--inertia", "1e-3,1e-3,1e-3",
        "--stiffness", "40,40,40,0.1,0.1,0.1", "--x0", "0,0,0", "--r0", "euler123:0,0,0",
        "--steps", str(STEPS), "--dt", "0.01"]


@pytest.fixture
def deep_case(tmp_path, foam_env):
    """The tutorial meshed from z = 0 to 0.1 (blockMesh's usual habit), the
    reference node at the body's centre on z = 0."""
    d = tmp_path / "case"
    shutil.copytree(TUTORIAL, d)
    c = Case(d, foam_env)
    c.edit("system/blockMeshDict", r" -0\.05\)", " 0)")
    c.edit("system/blockMeshDict", r"  0\.05\)", " 0.1)")
    subprocess.run(["blockMesh"], cwd=d, env=foam_env, capture_output=True, check=True, timeout=RUN_TIMEOUT)
    c.edit("system/controlDict", r"centreOfRotation \([^)]*\);", "centreOfRotation (0 0 0);")
    c.edit("system/controlDict", r"orientation\s*\([^;]*\);", "orientation (1 0 0 0 1 0 0 0 1);")
    c.steps(STEPS)
    return c


def test_body_off_the_mid_plane_takes_the_2d_loads_and_stays_in_plane(deep_case):
    r = deep_case.run(FREE)
    assert_done(r, STEPS)
    for m in r.record.messages:
        f, mo = m["items"]["ref_f"], m["items"]["ref_m"]
        assert f[2] == 0 and mo[0] == 0 and mo[1] == 0
        assert abs(f[0]) > 0 and abs(mo[2]) > 0
        assert m["items"]["k_ref_x"][2] == 0
    mesh0 = deep_case.path / "constant" / "polyMesh"
    p0 = np.array(read_foam_list(mesh0 / "points"))
    p = np.array(read_foam_list(deep_case.path / "0.1" / "polyMesh" / "points"))
    assert np.abs(p[:, 2] - p0[:, 2]).max() < 1e-12
    body = patch_points(mesh0, "body")
    assert np.abs(p[body] - p0[body]).max() > 1e-4    # it did move


# (id, korvosim's motion, what the log says)
OUT_OF_PLANE = [
    ("turn_about_an_in_plane_axis", ["--omega", "1,0,0"],
     "the solver's reference node turns the normal (0 0 1) of the 2-D mesh out of it"),
    ("heave_along_the_normal", ["--motion", "heave:0,0,0.01,4"],
     "the solver's reference node moves 0.00"),
]


@pytest.mark.parametrize("motion,message", [c[1:] for c in OUT_OF_PLANE], ids=[c[0] for c in OUT_OF_PLANE])
def test_pose_out_of_the_plane_is_refused_saying_why(deep_case, motion, message):
    deep_case.steps(3)
    r = deep_case.run(["--steps", "3", "--dt", "0.01", "--x0", "0,0,0", "--r0", "euler123:0,0,0"] + motion,
                      sim_timeout=20)
    assert r.foam_rc != 0
    assert message in r.foam_log, r.foam_log[-3000:]
    assert "the body would leave the plane of a 2-D case" in r.foam_log
    assert "FOAM FATAL ERROR" in r.foam_log
    assert not r.record.messages
