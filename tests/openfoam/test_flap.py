"""The flexible-flap tutorial: korvosim's four nodes each on springs, the
flap's surface moved by them, serial and on 2 ranks.  The surface deforms
smoothly and the mesh stays valid, both sides end in order, the nodes'
loads hold OpenFOAM's own total force and moment of the flap in every
step, the two runs agree, and node labels that are not the dictionary's
are refused before the first step."""

import re
import shutil
import subprocess

import numpy as np
import pytest

from conftest import BIN, FLAP, RUN_TIMEOUT, patch_points, read_foam_list, read_vectors, serial_and_parallel
from nodal_support import assert_done, node_totals

STEPS = 50
NODES = 4
# The tutorial's solver (Allrun).
NODE_FILE = FLAP / "korvosim.nodes"
LAYOUT = ["--nodes", "4", "--node-file", str(NODE_FILE), "--labels", "--rot", "mat"]
# Where the node file puts the nodes: on the flap's mid-line.
X0 = np.array([[0, y, 0] for y in (-0.768, -0.256, 0.256, 0.768)])
SIM = ["--dynamics", "rigid", "--steps", str(STEPS), "--dt", "0.01",
       "--mass", "2", "--inertia", "0.1,0.1,0.1", "--stiffness", "20,20,1e4,2,2,2",
       "--damper", "1,1,0,0.1,0.1,0.1"]


@pytest.fixture(scope="module")
def runs(tmp_path_factory, flap_meshed, foam_env):
    return serial_and_parallel(tmp_path_factory, flap_meshed, foam_env, SIM, layout=LAYOUT)


@pytest.mark.parametrize("np_", [1, 2])
def test_flap_run_ends_done_on_both_sides(runs, np_):
    r = runs[np_]
    assert_done(r, STEPS)
    ends = r.record.step_ends()
    # The labels the solver sent come back with the loads.
    assert all(m["nodes"]["node_label"] == {i: [1000 + i] for i in range(NODES)} for m in ends)


def test_surface_deforms_smoothly_and_the_mesh_stays_valid(runs):
    r = runs[1]
    p = subprocess.run(["checkMesh", "-latestTime"], cwd=r.case.path, env=r.case.env,
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=RUN_TIMEOUT)
    out = p.stdout.decode()
    assert p.returncode == 0 and "Mesh OK." in out and "***" not in out, out[-3000:]

    mesh0 = r.case.path / "constant" / "polyMesh"
    p0 = np.array(read_foam_list(mesh0 / "points"))
    flap = patch_points(mesh0, "flap")
    pt = np.array(read_foam_list(r.case.path / "0.5" / "polyMesh" / "points"))
    d = pt[flap] - p0[flap]
    # The nodes moved apart: the flap bent, it did not just move.
    last = r.record.step_ends()[-1]
    xs = np.array([last["nodes"]["k_node_x"][i] for i in range(NODES)])
    dn = xs - X0
    assert np.abs(dn[0] - dn[1]).max() > 1e-4
    # Smooth along the flap: on each face of the flap the displacement
    # changes from point to point by a small part of its range.
    assert np.abs(pt[:, 2] - p0[:, 2]).max() < 1e-12
    for side in (-0.05, 0.05):
        on = np.abs(p0[flap, 0] - side) < 1e-9
        order = np.argsort(p0[flap][on, 1])
        ds = d[on][order]
        span = np.ptp(ds[:, :2], axis=0).max()
        assert span > 1e-4
        assert np.abs(np.diff(ds[:, :2], axis=0)).max() < 0.25 * span


@pytest.mark.parametrize("np_", [1, 2])
def test_node_loads_hold_openfoams_total_force_and_moment_in_every_step(runs, np_):
    r = runs[np_]
    root = r.case.path / "postProcessing" / "forces" / "0"
    force = read_vectors(root / "force.dat")
    moment = read_vectors(root / "moment.dat")   # about the origin
    for m in r.record.step_ends():
        t = round((m["step"] + 1) * 0.01, 9)
        f, mo = np.array(force[t]), np.array(moment[t])
        nf, nm = node_totals(m, np.zeros(3))
        # The forces output has 13 digits: the loads agree to them.
        assert np.abs(nf - f).max() <= 1e-10 * np.abs(f).max()
        assert np.abs(nm - mo).max() <= 1e-10 * (np.abs(mo).max() + np.abs(f).max())


def test_serial_and_parallel_node_loads_agree(runs):
    a = runs[1].record.step_ends()
    b = runs[2].record.step_ends()
    assert len(a) == len(b) == STEPS
    for ma, mb in zip(a, b):
        for item in ("node_f", "node_m"):
            va = np.array([ma["nodes"][item][i] for i in range(NODES)])
            vb = np.array([mb["nodes"][item][i] for i in range(NODES)])
            assert np.abs(va - vb).max() <= 1e-4 * np.abs(va).max()


# (id, the dictionary's nodes, what the log says)
REFUSED = [
    ("label_differs", "(1000 1001 1002 1005)",
     "the solver's node 3 has label 1003, the dictionary's nodes list 1005 there: the nodes do not"
     " match, the coupling is refused"),
    ("labels_in_another_order", "(1001 1000 1002 1003)",
     "the solver's node 0 has label 1000, the dictionary's nodes list 1001 there"),
    ("fewer_nodes", "(1000 1001 1002)", "broken while connecting"),
]


@pytest.mark.parametrize("nodes,message", [c[1:] for c in REFUSED], ids=[c[0] for c in REFUSED])
@pytest.mark.parametrize("np_", [1, 2])
def test_labels_that_are_not_the_dictionarys_are_refused_before_the_first_step(flap_case, nodes, message, np_):
    flap_case.edit("system/controlDict", r"nodes\s+\([^)]*\);", f"nodes {nodes};")
    flap_case.steps(3)
    r = flap_case.run(SIM[:2] + ["--steps", "3"] + SIM[4:], np=np_, layout=LAYOUT, sim_timeout=20)
    assert r.foam_rc != 0
    assert message in r.foam_log, r.foam_log[-3000:]
    assert "FOAM FATAL ERROR" in r.foam_log
    # No loads went: the solver saw its peer leave before any step closed.
    assert r.sim_rc != 0
    assert not r.record.messages
    assert " step 0 iteration 0" not in r.foam_log


def test_tutorial_allrun_couples_checks_the_mesh_and_ends_done(tmp_path, foam_env):
    d = tmp_path / "flexibleFlap"
    shutil.copytree(FLAP, d)
    env = dict(foam_env, KORVO_BIN_DIR=str(BIN), MPIRUN_ARGS="--oversubscribe")
    p = subprocess.run(["./Allrun", "-np", "2"], cwd=d, env=env, stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, timeout=RUN_TIMEOUT)
    out = p.stdout.decode()
    assert p.returncode == 0, out + (d / "log.pimpleFoam").read_text()[-3000:]
    assert out.splitlines()[-2:] == ["Mesh OK.", "end done"]


def test_outer_correctors_are_the_iterations_of_a_step_with_nodes(flap_case):
    # Strong coupling: each corrector's node loads go out as REGULAR_DATA,
    # the last with the step end, and the solver moves the nodes in between.
    flap_case.steps(3)
    flap_case.edit("system/fvSolution", r"nOuterCorrectors \d+;", "nOuterCorrectors 3;")
    r = flap_case.run(SIM[:2] + ["--steps", "3"] + SIM[4:], layout=LAYOUT)
    assert_done(r, 3)
    for s in range(3):
        got = [m for m in r.record.messages if m["step"] == s]
        assert [m["cmd"] for m in got] == ["REGULAR_DATA"] * 2 + ["REGULAR_DATA_AND_GOTO_NEXT_STEP"]
    x = [np.array(m["nodes"]["k_node_x"][0]) for m in r.record.messages if m["step"] == 1]
    assert not np.array_equal(x[0], x[-1])


@pytest.mark.parametrize("np_", [1, 2])
def test_tie_is_reported_with_its_counts_and_farthest_link(runs, np_):
    r = runs[np_]
    mesh0 = r.case.path / "constant" / "polyMesh"
    p0 = np.array(read_foam_list(mesh0 / "points"))
    flap = patch_points(mesh0, "flap")
    n_faces = int(re.search(r"flap\s*\{[^}]*?nFaces\s+(\d+);", (mesh0 / "boundary").read_text()).group(1))
    m = re.search(rf"korvoCoupling flap: tied {len(flap)} surface points and {n_faces} face centres to"
                  r" 4 nodes \(the 3 nearest each\); the largest distance from a surface point to its"
                  r" nodes is (\S+) \(the surface and the nodes span (\S+)\)", r.foam_log)
    assert m, r.foam_log[-3000:]
    # The farthest link: a corner of the flap to the third nearest node
    # (the nodes at their first poses, a step from these).
    d = np.sort(np.linalg.norm(p0[flap][:, None, :] - X0[None, :, :], axis=2), axis=1)
    assert abs(float(m.group(1)) - d[:, 2].max()) < 1e-3


def test_node_labels_past_31_bits_go_both_ways(flap_case):
    base = 2**32 - 4
    flap_case.edit("system/controlDict", r"nodes\s+\([^)]*\);",
                   "nodes (" + " ".join(str(base + i) for i in range(NODES)) + ");")
    flap_case.steps(3)
    # The tutorial's nodes with these labels.
    nodes = flap_case.path / "big_labels.nodes"
    nodes.write_text("".join(f"{x} {y} {z} label {base + i}\n" for i, (x, y, z) in enumerate(X0)))
    layout = [str(nodes) if w == str(NODE_FILE) else w for w in LAYOUT]
    r = flap_case.run(SIM[:2] + ["--steps", "3"] + SIM[4:], layout=layout)
    assert_done(r, 3)
    assert all(m["nodes"]["node_label"] == {i: [base + i] for i in range(NODES)} for m in r.record.step_ends())


def test_coincident_nodes_are_refused_naming_them(flap_case):
    from pose_peer import PosePeer, mat_values
    eye = mat_values(np.eye(3))
    xs = [[0, -0.768, 0], [0, 0.25, 0], [0, 0.25, 0], [0, 0.768, 0]]
    peer = PosePeer(lambda s: {"nodes": [(x, eye) for x in xs]}, steps=3, refnode=False, nodes=4,
                    labels=[1000, 1001, 1002, 1003], rot="mat")
    flap_case.steps(3)
    r = flap_case.run_peer(peer)
    assert r.foam_rc != 0
    assert ("korvoCoupling flap: nodes 1 and 2 (labels 1001 and 1002) are at one point, (0 0.25 0), at the"
            " first exchange") in r.foam_log, r.foam_log[-3000:]
    assert "FOAM FATAL ERROR" in r.foam_log
    assert peer.end == "peer-closed" and not peer.loads
