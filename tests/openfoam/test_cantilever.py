"""A cantilevered flap standing on the channel's bottom wall: the points the
flap's patch shares with the wall are named at start-up and, with the wall
in the coupling's `clamp`, held still by both conditions whatever the
order of the patches, so the root stays put while the flap bends; without
`clamp` the shared points are refused before anything connects."""

import shutil
import subprocess

import numpy as np
import pytest

from conftest import FLAP, RUN_TIMEOUT, Case, patch_points, read_foam_list
from pose_peer import PosePeer, mat_values

STEPS = 5
ROOT, TIP = -2.5, 0.8
NODES_Y = [ROOT + k * (TIP - ROOT) / 3 for k in range(4)]
TIP_DEFLECTION = 0.05


def bent(step):
    """The flap's nodes bent as a cantilever: x = a s^2 along the height s
    (0 at the root), each node turned with the slope; the root node stays."""
    a = TIP_DEFLECTION * (step + 1) / STEPS
    h = TIP - ROOT
    nodes = []
    for y in NODES_Y:
        s = (y - ROOT) / h
        phi = -2 * a * s / h
        c, si = np.cos(phi), np.sin(phi)
        nodes.append(([a * s * s, y, 0.0], mat_values([[c, -si, 0], [si, c, 0], [0, 0, 1]])))
    return {"nodes": nodes}


@pytest.fixture(scope="module")
def cantilever_meshed(tmp_path_factory, foam_env):
    """The flap tutorial with the flap reaching down to the bottom wall."""
    d = tmp_path_factory.mktemp("cantilever") / "case"
    shutil.copytree(FLAP, d)
    c = Case(d, foam_env)
    bm = "system/blockMeshDict"
    c.edit(bm, r"^\s*hex \( 1  2  6  5 17 18 22 21\).*\n", "")
    c.edit(bm, r"\(1 2 18 17\) ", "")
    c.edit(bm, r"\(5 21 22 6\) ", "(1 17 21 5) (6 22 18 2) ")
    c.edit(bm, r"\(1 5 6 2\) ", "")
    c.edit(bm, r"\(17 18 22 21\) ", "")
    subprocess.run(["blockMesh"], cwd=d, env=foam_env, capture_output=True, check=True, timeout=RUN_TIMEOUT)
    c.edit("system/controlDict", r"nodes\s+\([^)]*\);", "nodes 4;")
    c.steps(STEPS)
    c.edit("system/controlDict", r"^writeInterval .*", f"writeInterval   {STEPS};")
    return d


@pytest.fixture
def cantilever(tmp_path, cantilever_meshed, foam_env):
    d = tmp_path / "case"
    shutil.copytree(cantilever_meshed, d)
    return Case(d, foam_env)


def peer():
    return PosePeer(bent, steps=STEPS, refnode=False, nodes=4, rot="mat")


@pytest.mark.parametrize("np_", [1, 2])
def test_clamped_root_stays_while_the_flap_bends(cantilever, np_):
    cantilever.edit("system/controlDict", r"referenceNode\s+no;", "referenceNode no; clamp (walls);")
    p = peer()
    r = cantilever.run_peer(p, np=np_)
    assert r.foam_rc == 0, r.foam_log[-3000:]
    assert p.end == "done"
    assert ("korvoCoupling flap: 4 points of the coupled patches lie on patch walls too: clamped (clamp),"
            " held still by the coupling and by walls's fixedValue 0 in pointDisplacement") in r.foam_log
    if np_ > 1:
        subprocess.run(["reconstructPar", "-latestTime"], cwd=cantilever.path, env=cantilever.env,
                       capture_output=True, check=True, timeout=RUN_TIMEOUT)
    out = subprocess.run(["checkMesh", "-latestTime"], cwd=cantilever.path, env=cantilever.env,
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=RUN_TIMEOUT).stdout.decode()
    assert "Mesh OK." in out and "***" not in out, out[-3000:]
    mesh0 = cantilever.path / "constant" / "polyMesh"
    p0 = np.array(read_foam_list(mesh0 / "points"))
    pt = np.array(read_foam_list(cantilever.path / f"{STEPS * 0.01:g}" / "polyMesh" / "points"))
    flap = patch_points(mesh0, "flap")
    root = [i for i in flap if abs(p0[i, 1] - ROOT) < 1e-9]
    tip = [i for i in flap if abs(p0[i, 1] - TIP) < 1e-9]
    assert len(root) == 4
    assert np.abs(pt[root] - p0[root]).max() == 0
    # The tip follows its nodes (their weighted links: somewhat short of
    # the tip node's own deflection).
    assert (pt[tip] - p0[tip])[:, 0].mean() > 0.5 * TIP_DEFLECTION


# (id, the edit, what the log says)
REFUSED = [
    ("shared_points_without_clamp", ("system/controlDict", r" clamp \(walls\);", ""),
     "korvoCoupling flap: 4 points of the coupled patches lie on patch walls too: which condition moves"
     " them would follow the order of the patches"),
    ("clamp_on_a_sliding_wall", ("0/pointDisplacement", r"walls\s+\{[^}]*\}", "walls { type slip; }"),
     "korvoCoupling flap: patch walls is in clamp but pointDisplacement has slip there"),
    ("clamp_names_no_patch", ("system/controlDict", r"clamp \(walls\);", "clamp (floor);"),
     "korvoCoupling flap: clamp: no patch matches floor"),
]


@pytest.mark.parametrize("edit,message", [c[1:] for c in REFUSED], ids=[c[0] for c in REFUSED])
def test_undecided_or_unheld_shared_points_are_refused(cantilever, edit, message):
    cantilever.edit("system/controlDict", r"referenceNode\s+no;", "referenceNode no; clamp (walls);")
    cantilever.edit(*edit)
    p = peer()
    r = cantilever.run_peer(p)
    assert r.foam_rc != 0
    assert message in r.foam_log, r.foam_log[-3000:]
    assert not p.loads
