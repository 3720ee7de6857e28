"""The 3-D flexible-plate tutorial, at its test size (Allrun -quick) on 2
ranks: korvosim's 25 nodes from the tutorial's node file, the plate's
surface moved by them.  Both sides end in order, the deformed mesh is
sound, the nodes' loads hold OpenFOAM's own total force and moment of the
plate in every step, and the picture of the plate is written."""

import shutil
import subprocess
import sys

import numpy as np
import pytest

from conftest import BIN, RUN_TIMEOUT, SOURCE, Record, patch_points, read_foam_list, read_vectors
from nodal_support import node_totals

PLATE = SOURCE / "adapters" / "openfoam" / "tutorials" / "flexiblePlate3D"
STEPS = 10      # Allrun -quick: 5 032 cells, the plate's 160 faces


def node_file(path):
    """The tutorial's node file: positions and labels, in order."""
    xs, labels = [], []
    for line in path.read_text().splitlines():
        w = line.split()
        if not w or w[0].startswith("#"):
            continue
        xs.append([float(v) for v in w[:3]])
        labels.append(int(w[w.index("label") + 1]))
    return np.array(xs), labels


@pytest.fixture(scope="module")
def run(tmp_path_factory, foam_env):
    d = tmp_path_factory.mktemp("plate") / "flexiblePlate3D"
    shutil.copytree(PLATE, d)
    env = dict(foam_env, KORVO_BIN_DIR=str(BIN), MPIRUN_ARGS="--oversubscribe", PYTHON=sys.executable)
    p = subprocess.run(["./Allrun", "-np", "2", "-quick"], cwd=d, env=env, stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, timeout=RUN_TIMEOUT)
    return d, p.returncode, p.stdout.decode(errors="replace")


def test_both_sides_end_in_order_with_the_node_files_nodes(run):
    d, rc, out = run
    assert rc == 0, out + (d / "log.pimpleFoam").read_text()[-3000:]
    assert out.splitlines()[-1] == "end done"
    assert "korvosim: listening on" in (d / "log.korvosim").read_text()
    rec = Record((d / "korvosim.record").read_text())
    assert rec.end == "done"
    ends = rec.step_ends()
    assert [m["step"] for m in ends] == list(range(STEPS))
    assert all(m["cmd"] == "REGULAR_DATA_AND_GOTO_NEXT_STEP" for m in ends)
    # The nodes start where the node file puts them, with its labels, and
    # the labels come back with the loads.
    xs, labels = node_file(d / "korvosim.nodes")
    first = rec.messages[0]["nodes"]
    assert np.abs(np.array([first["k_node_x"][i] for i in range(len(xs))]) - xs).max() < 1e-12
    assert all(m["nodes"]["node_label"] == {i: [l] for i, l in enumerate(labels)} for m in ends)
    assert "End" in (d / "log.pimpleFoam").read_text()


def test_the_plate_bends_and_the_deformed_mesh_is_sound(run):
    d, rc, out = run
    assert rc == 0, out
    log = (d / "log.checkMesh").read_text()
    assert "Mesh OK." in log and "***" not in log, log[-3000:]
    assert f"Time = {STEPS * 0.01:g}" in log
    mesh0 = d / "constant" / "polyMesh"
    p0 = np.array(read_foam_list(mesh0 / "points"))
    pt = np.array(read_foam_list(d / f"{STEPS * 0.01:g}" / "polyMesh" / "points"))
    plate = patch_points(mesh0, "plate")
    dx = (pt - p0)[plate, 0]
    # Downstream, and more at the middle than at the corners: it bent.
    assert dx.min() > 0
    corner = np.abs(p0[plate, 1:]).min(axis=1) > 0.39
    middle = np.abs(p0[plate, 1:]).max(axis=1) < 0.21
    assert dx[middle].min() > 1.2 * dx[corner].max()
    # The channel's walls, inlet and outlet stay.
    on_boundary = sorted(set(patch_points(mesh0, "walls")) | set(patch_points(mesh0, "inlet"))
                         | set(patch_points(mesh0, "outlet")))
    assert np.abs(pt[on_boundary] - p0[on_boundary]).max() == 0


def test_node_loads_hold_openfoams_total_force_and_moment_in_every_step(run):
    d, rc, out = run
    assert rc == 0, out
    rec = Record((d / "korvosim.record").read_text())
    root = d / "postProcessing" / "forces" / "0"
    force = read_vectors(root / "force.dat")
    moment = read_vectors(root / "moment.dat")   # about the origin
    ends = rec.step_ends()
    assert len(ends) == STEPS
    for m in ends:
        t = round((m["step"] + 1) * 0.01, 9)
        f, mo = np.array(force[t]), np.array(moment[t])
        nf, nm = node_totals(m, np.zeros(3))
        assert np.abs(f).max() > 0.1
        # The forces output has 13 digits: the loads agree to them.
        assert np.abs(nf - f).max() <= 1e-10 * np.abs(f).max()
        assert np.abs(nm - mo).max() <= 1e-10 * (np.abs(mo).max() + np.abs(f).max())


def test_the_picture_of_the_deformed_plate_is_written(run):
    d, rc, out = run
    assert rc == 0, out
    png = d / "plate.png"
    assert png.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    assert png.stat().st_size > 10000
    line = (d / "log.plotPlate").read_text().strip()
    assert line.startswith(f"plotPlate: plate.png: t = {STEPS * 0.01:g}, 160 faces, largest displacement "), line
    assert float(line.rsplit(" ", 2)[1]) > 0


# (id, what the case lacks, the message)
UNDRAWABLE = [
    ("no_written_time", "time", "no written time with polyMesh/points (a parallel run not reconstructed?)"),
    ("no_mesh", "mesh", "constant/polyMesh/boundary: No such file or directory"),
]


@pytest.mark.parametrize("lacks,message", [c[1:] for c in UNDRAWABLE], ids=[c[0] for c in UNDRAWABLE])
def test_the_picture_of_a_case_it_cannot_read_is_refused_with_a_message(run, tmp_path, lacks, message):
    d, rc, out = run
    case = tmp_path / "case"
    (case / "constant").mkdir(parents=True)
    if lacks != "mesh":
        shutil.copytree(d / "constant" / "polyMesh", case / "constant" / "polyMesh")
    p = subprocess.run([sys.executable, str(d / "plotPlate.py"), str(tmp_path / "p.png"), "--case", str(case)],
                       capture_output=True, timeout=RUN_TIMEOUT)
    assert p.returncode == 1
    assert message in p.stderr.decode(), p.stderr.decode()
    assert not (tmp_path / "p.png").exists()
