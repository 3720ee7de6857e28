"""The nodal coupling on the channel tutorial, with korvosim moving its
nodes rigidly together: the body's surface follows them exactly in every
layout of the nodes' and the reference node's orientations, the nodes'
loads hold the surface's total force and moment in every message, and
moved to the reference node they are the rigid coupling's loads."""

import shutil

import numpy as np
import pytest

from conftest import TUTORIAL_R0, TUTORIAL_X0, Case, patch_points, read_foam_list
from nodal_support import assert_done, make_nodal, node_pose, node_totals, ref_pose

STEPS = 20
# Loads of the nodal and the rigid coupling: the same surface motion, but
# the interior mesh moves otherwise (measured: 1.1 % of the moment).
TOL = 2e-2
SIM = ["--steps", str(STEPS), "--dt", "0.01", "--omega", "0,0,2"]
SHORT = ["--steps", "10", "--dt", "0.01"]
X0, R0 = np.array(TUTORIAL_X0), np.array(TUTORIAL_R0)


@pytest.fixture(scope="module")
def runs(tmp_path_factory, meshed, foam_env):
    """The rigid coupling and the nodal one (3 nodes and the reference
    node) of the same case and motion."""
    out = {}
    for name in ("rigid", "nodal"):
        d = tmp_path_factory.mktemp(name) / "case"
        shutil.copytree(meshed, d)
        c = Case(d, foam_env)
        if name == "rigid":
            out[name] = c.run(SIM)
        else:
            make_nodal(c, 3, "referenceNode yes;")
            out[name] = c.run(SIM, layout=["--nodes", "3", "--refnode", "--rot", "mat"])
    return out


def test_nodal_run_ends_done_on_both_sides(runs):
    r = runs["nodal"]
    assert_done(r, STEPS)
    assert "(reference node, orientation matrix; 3 nodes, orientation matrix)" in r.foam_log


def test_surface_follows_rigidly_moving_nodes_exactly(runs):
    r = runs["nodal"]
    mesh0 = r.case.path / "constant" / "polyMesh"
    p0 = np.array(read_foam_list(mesh0 / "points"))
    body = patch_points(mesh0, "body")
    walls = patch_points(mesh0, "walls")
    ends = r.record.step_ends()
    for t, step in (("0.1", 9), ("0.2", 19)):
        p = np.array(read_foam_list(r.case.path / t / "polyMesh" / "points"))
        x, rot = ref_pose(ends[step])
        want = x + (p0[body] - X0) @ (rot @ R0.T).T
        assert np.abs(p[body] - want).max() < 1e-9
        assert np.abs(p[:, 2] - p0[:, 2]).max() < 1e-12
        assert np.abs(p[walls] - p0[walls]).max() < 1e-12


def test_node_loads_hold_the_surface_total_in_every_message(runs):
    # The reference node's loads are the patches' totals (the forces
    # function object); the nodes' sum, and their moment about any point,
    # are the same to round-off (about the normal of the 2-D mesh: the
    # nodes and the reference node lie at different depths, and the loads
    # are the 2-D problem's).
    r = runs["nodal"]
    assert len(r.record.messages) == STEPS
    for m in r.record.messages:
        x, _ = ref_pose(m)
        f, mo = np.array(m["items"]["ref_f"]), np.array(m["items"]["ref_m"])
        scale = np.abs(f).max() + np.abs(mo).max()
        for about in (x, np.zeros(3), np.array([5.0, -3.0, 2.0])):
            nf, nm = node_totals(m, about)
            assert np.abs(nf - f).max() < 1e-12 * scale
            assert abs(nm[2] - (mo + np.cross(x - about, f))[2]) < 1e-12 * scale * 10
        assert f[2] == 0 and mo[0] == 0 and mo[1] == 0
        assert all(v[2] == 0 for v in m["nodes"]["node_f"].values())
        assert all(v[:2] == [0, 0] for v in m["nodes"]["node_m"].values())


def test_node_loads_moved_to_the_reference_node_are_the_rigid_couplings(runs):
    # Same surface motion, same flow, up to the interior mesh motion
    # (Laplacian here, blended rigid there).
    a = runs["rigid"].record.step_ends()
    b = runs["nodal"].record.step_ends()
    assert len(a) == len(b) == STEPS
    for ma, mb in zip(a, b):
        x, _ = ref_pose(mb)
        nf, nm = node_totals(mb, x)
        fa, ma_ = np.array(ma["items"]["ref_f"]), np.array(ma["items"]["ref_m"])
        assert np.abs(nf - fa).max() <= TOL * np.abs(fa).max()
        assert abs(nm[2] - ma_[2]) <= TOL * abs(ma_[2])

# (id, korvosim layout and motion, the coupling's entries)
LAYOUTS = [
    ("vector_with_reference", ["--nodes", "2", "--refnode", "--rot", "theta"], SHORT + ["--omega", "0,0,2"],
     "referenceNode yes; rotation vector;"),
    ("euler_with_reference_matrix", ["--nodes", "2", "--refnode", "--rot", "euler123", "--ref-rot", "mat"],
     SHORT + ["--omega", "0,0,2"], "referenceNode yes; rotation euler123; referenceRotation matrix;"),
    ("matrix_with_reference_euler", ["--nodes", "2", "--refnode", "--rot", "mat", "--ref-rot", "euler123"],
     SHORT + ["--omega", "0,0,2"], "referenceNode yes; referenceRotation euler123;"),
    ("matrix_without_reference", ["--nodes", "2", "--rot", "mat"], SHORT + ["--omega", "0,0,2"],
     "rotation matrix;"),
    ("euler_without_reference", ["--nodes", "2", "--rot", "euler123"], SHORT + ["--omega", "0,0,2"],
     "rotation euler123; referenceNode no;"),
    ("none_with_reference_vector", ["--nodes", "2", "--refnode", "--rot", "none", "--ref-rot", "theta"],
     SHORT + ["--motion", "heave:0.02,0.03,0,4"], "referenceNode yes; rotation none; referenceRotation vector;"),
    ("none_without_reference", ["--nodes", "2", "--rot", "none"], SHORT + ["--motion", "heave:0.02,0.03,0,4"],
     "rotation none;"),
    # The kit's own words for the forms.
    ("theta_with_reference_mat_in_the_kits_words", ["--nodes", "2", "--refnode", "--rot", "theta", "--ref-rot", "mat"],
     SHORT + ["--omega", "0,0,2"], "referenceNode yes; rotation theta; referenceRotation mat;"),
    ("mat_without_reference_in_the_kits_words", ["--nodes", "2", "--rot", "mat"], SHORT + ["--omega", "0,0,2"],
     "rotation mat;"),
]


@pytest.mark.parametrize("layout,sim,entries", [c[1:] for c in LAYOUTS], ids=[c[0] for c in LAYOUTS])
def test_surface_follows_the_nodes_in_every_layout(case, layout, sim, entries):
    if "referenceNode yes" not in entries:
        case.edit("system/controlDict", r"^\s*centreOfRotation .*\n", "")
        case.edit("system/controlDict", r"^\s*orientation\s*\([^;]*\);\n", "")
    make_nodal(case, 2, entries)
    case.steps(10)
    case.edit("system/controlDict", r"^writeInterval .*", "writeInterval   10;")
    r = case.run(sim, layout=layout)
    assert_done(r, 10)
    mesh0 = case.path / "constant" / "polyMesh"
    p0 = np.array(read_foam_list(mesh0 / "points"))
    body = patch_points(mesh0, "body")
    p = np.array(read_foam_list(case.path / "0.1" / "polyMesh" / "points"))
    first, last = r.record.messages[0], r.record.step_ends()[-1]
    if "--refnode" in layout:
        # Tied at t = 0: the reference node's pose of the dictionary.
        x, rot = ref_pose(last)
        want = x + (p0[body] - X0) @ (rot @ R0.T).T
    else:
        # Tied at the first exchange: node 0's pose then.
        x1, r1 = node_pose(first, 0)
        x, rot = node_pose(last, 0)
        want = x + (p0[body] - x1) @ (rot @ r1.T).T
    assert np.abs(p[body] - want).max() < 1e-9
    assert np.abs(p[body] - p0[body]).max() > 1e-3     # it did move
    # Nodes with an orientation take moments, nodes without take none.
    has_rot = layout[layout.index("--rot") + 1] != "none"
    assert ("node_m" in last["nodes"]) == has_rot


def test_coupled_patch_without_the_nodal_field_ends_the_run_before_the_first_step(case):
    make_nodal(case, 2, "referenceNode yes;")
    case.edit("system/controlDict", r"patches\s+\(body\);(?=\n\s*// The solver)", "patches (body frontAndBack);")
    case.steps(2)
    r = case.run(SHORT[:1] + ["2"] + SHORT[2:] + ["--omega", "0,0,2"],
                 layout=["--nodes", "2", "--refnode", "--rot", "mat"], sim_timeout=20)
    assert r.foam_rc != 0
    assert ("korvoNodalDisplacement: patch frontAndBack of coupling body has empty in pointDisplacement:"
            " every patch of the coupling needs korvoNodalDisplacement") in r.foam_log, r.foam_log[-3000:]
    assert not r.record.messages
