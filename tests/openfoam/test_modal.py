"""The modal coupling: the plate of the modalSection tutorial moved by
korvosim's modes.  Rigid shapes give generalised forces that are
OpenFOAM's own total force and moment (with and without the reference
node, serially and on 2 ranks); one mode that is a translation moves and
loads the plate as the rigid coupling on the same spring does; a bad mode
shape file, or a mode count other than the solver's, is refused before the
first step; the tutorial runs serially and on 2 ranks, alike, and ends in
order."""

import math
import os
import shutil
import subprocess
import sys

import numpy as np
import pytest

from conftest import BIN, SECTION, RUN_TIMEOUT, Case, Record, mesh_copy, read_vectors
from nodal_support import assert_done, ref_pose
from pose_peer import PosePeer

CD = "system/controlDict"
SHAPES = "constant/modeShapes"


def lattice():
    """The tutorial's structural points: the plate's section in the mesh's
    mid-plane, 0.01 apart (every face centre of the plate is one)."""
    return [(-0.2 + 0.01 * i, -0.02 + 0.01 * j, 0.0) for j in range(5) for i in range(41)]


def write_shapes(case, points, shapes):
    """The mode shape file: each point, then its displacement in each mode
    (shapes: functions of the point)."""
    lines = ["# written by the test"]
    for p in points:
        lines.append(" ".join("%.17g" % v for v in list(p) + [c for s in shapes for c in s(np.array(p))]))
    (case.path / SHAPES).write_text("\n".join(lines) + "\n")


def modes_entry(case, n, extra=""):
    case.edit(CD, r"modes\s+2;", f"modes {n}; {extra}")


def mode_values(msg, item, n):
    return np.array([msg["nodes"][item][i][0] for i in range(n)])


@pytest.fixture(scope="session")
def section_meshed(tmp_path_factory, foam_env):
    d = mesh_copy(tmp_path_factory, foam_env, SECTION)
    subprocess.run([str(d / "writeModeShapes")], check=True, timeout=60)
    return d


def section_case(tmp_path_factory, section_meshed, foam_env, name):
    d = tmp_path_factory.mktemp(name) / "case"
    shutil.copytree(section_meshed, d)
    c = Case(d, foam_env)
    # Ranks split across the flow, at y = 0: each holds half the plate.
    c.split = lambda np: (1, np, 1)
    return c


def modal_layout(n, refnode=False):
    return ["--modes", str(n)] + (["--refnode"] if refnode else [])


# ---- rigid shapes: the generalised forces are the force and the moment ----

# Modes so heavy that they barely move: the shapes stay those of the mesh
# the forces are computed on.
STILL = ["--dynamics", "linear", "--mode-mass", "1e12", "--mode-q0", "0", "--mode-qp0", "0",
         "--steps", "8", "--dt", "0.01"]
RIGID_SHAPES = [lambda p: (1, 0, 0), lambda p: (0, 1, 0), lambda p: (-p[1], p[0], 0)]


@pytest.fixture(scope="module")
def rigid_runs(tmp_path_factory, section_meshed, foam_env):
    out = {}
    for np_ in (1, 2):
        c = section_case(tmp_path_factory, section_meshed, foam_env, f"rigid{np_}")
        c.steps(8)
        write_shapes(c, lattice(), RIGID_SHAPES)
        modes_entry(c, 3)
        out[np_] = c.run(STILL, np=np_, layout=modal_layout(3))
    return out


@pytest.mark.parametrize("np_", [1, 2])
def test_rigid_shapes_give_openfoams_force_and_moment(rigid_runs, np_):
    r = rigid_runs[np_]
    assert_done(r, 8)
    root = r.case.path / "postProcessing" / "forces" / "0"
    force = read_vectors(root / "force.dat")
    moment = read_vectors(root / "moment.dat")   # about the origin
    for m in r.record.step_ends():
        t = round((m["step"] + 1) * 0.01, 9)
        p = mode_values(m, "mode_p", 3)
        want = np.array([force[t][0], force[t][1], moment[t][2]])
        assert np.abs(p - want).max() <= 1e-10 * np.abs(want).max(), (m["step"], p, want)


def test_rigid_shapes_serial_and_two_ranks_agree(rigid_runs):
    a = np.array([mode_values(m, "mode_p", 3) for m in rigid_runs[1].record.step_ends()])
    b = np.array([mode_values(m, "mode_p", 3) for m in rigid_runs[2].record.step_ends()])
    assert np.abs(a - b).max() <= 1e-6 * np.abs(a).max()


# With the reference node the shapes are in its frame at t = 0: here at
# x0 = (0.1, 0, 0), turned by 0.3 rad about z.  The body frame's shapes
# are its axes x, y and the turn about its z through the node: the
# generalised forces are the reference node's force along its current axes
# and its moment about its current z.
X0 = np.array([0.1, 0.0, 0.0])
TURN = 0.3
R0 = np.array([[math.cos(TURN), -math.sin(TURN), 0], [math.sin(TURN), math.cos(TURN), 0], [0, 0, 1]])
REF = ["--x0", "0.1,0,0", "--r0", f"euler123:0,0,{TURN}", "--mass", "1e12",
       "--inertia", "1e12,1e12,1e12", "--stiffness", "1e12,1e12,1e12,1e12,1e12,1e12"]


def test_rigid_shapes_in_the_reference_nodes_frame(tmp_path_factory, section_meshed, foam_env):
    c = section_case(tmp_path_factory, section_meshed, foam_env, "rigidref")
    c.steps(8)
    body = [tuple(R0.T @ (np.array(p) - X0)) for p in lattice()]
    write_shapes(c, body, [lambda p: (1, 0, 0), lambda p: (0, 1, 0), lambda p: (-p[1], p[0], 0)])
    rows = " ".join("%.17g" % v for v in R0.reshape(-1))
    modes_entry(c, 3, f"referenceNode yes; centreOfRotation (0.1 0 0); orientation ({rows});")
    r = c.run(STILL + REF, layout=modal_layout(3, refnode=True))
    assert_done(r, 8)
    root = r.case.path / "postProcessing" / "forces" / "0"
    force = read_vectors(root / "force.dat")
    for m in r.record.step_ends():
        t = round((m["step"] + 1) * 0.01, 9)
        _, R = ref_pose(m)
        f = np.array(m["items"]["ref_f"])
        mom = np.array(m["items"]["ref_m"])
        assert np.abs(f - force[t]).max() <= 1e-10 * np.abs(force[t]).max()
        p = mode_values(m, "mode_p", 3)
        want = np.array([f @ R[:, 0], f @ R[:, 1], mom @ R[:, 2]])
        assert np.abs(p - want).max() <= 1e-10 * np.abs(want).max(), (m["step"], p, want)


# ---- one translation mode against the rigid coupling on the same spring ----

MASS, FREQ = 0.1, 2.0
STIFF = MASS * (2 * math.pi * FREQ) ** 2
COMPARE_STEPS = 40


def test_one_translation_mode_moves_as_the_rigid_body_on_its_spring(tmp_path_factory, section_meshed,
                                                                    foam_env):
    modal = section_case(tmp_path_factory, section_meshed, foam_env, "onemode")
    modal.steps(COMPARE_STEPS)
    write_shapes(modal, lattice(), [lambda p: (1, 0, 0)])
    modes_entry(modal, 1)
    rm = modal.run(["--dynamics", "linear", "--mode-freq", str(FREQ), "--mode-mass", str(MASS),
                    "--damping", "0", "--mode-q0", "0", "--mode-qp0", "0",
                    "--steps", str(COMPARE_STEPS), "--dt", "0.01"], layout=modal_layout(1))
    assert_done(rm, COMPARE_STEPS)

    rigid = section_case(tmp_path_factory, section_meshed, foam_env, "rigidbody")
    rigid.steps(COMPARE_STEPS)
    rigid.edit(CD, r"modes\s+2;\s*\n\s*modeShapes[^\n]*\n", "centreOfRotation (0 0 0);\n")
    rigid.edit("0/pointDisplacement", r"plate\s+\{[^}]*\}", "plate { type calculated; value uniform (0 0 0); }")
    (rigid.path / "constant" / "dynamicMeshDict").write_text(
        'FoamFile { version 2.0; format ascii; class dictionary; object dynamicMeshDict; }\n'
        'dynamicFvMesh dynamicMotionSolverFvMesh;\nmotionSolverLibs ("libkorvoFoam.so");\n'
        'motionSolver korvoRigidBody;\n'
        'korvoRigidBodyCoeffs { coupling section; innerDistance 0.05; outerDistance 0.35; }\n')
    rr = rigid.run(["--dynamics", "rigid", "--mass", str(MASS), "--inertia", "1e-3,1e-3,1e-3",
                    "--stiffness", f"{STIFF!r},1e6,1e6,1e3,1e3,1e6", "--damper", "0,0,0,0,0,0",
                    "--x0", "0,0,0", "--r0", "euler123:0,0,0",
                    "--steps", str(COMPARE_STEPS), "--dt", "0.01"])
    assert_done(rr, COMPARE_STEPS)

    q = np.array([m["nodes"]["k_mode_q"][0][0] for m in rm.record.step_ends()])
    p = np.array([m["nodes"]["mode_p"][0][0] for m in rm.record.step_ends()])
    x = np.array([m["items"]["k_ref_x"][0] for m in rr.record.step_ends()])
    f = np.array([m["items"]["ref_f"][0] for m in rr.record.step_ends()])
    print("motion: largest %.4g, largest difference %.4g" % (np.abs(x).max(), np.abs(q - x).max()))
    print("load: largest %.4g, largest difference %.4g" % (np.abs(f).max(), np.abs(p - f).max()))
    assert np.abs(x).max() > 1e-4
    # The mesh moves otherwise around the plate (a Laplacian here, the
    # rigid band and blend there): measured 6e-5 of the largest motion and
    # 3e-5 of the largest load.
    assert np.abs(q - x).max() <= 1e-3 * np.abs(x).max()
    assert np.abs(p - f).max() <= 1e-3 * np.abs(f).max()


# ---- bad input before the first step ----------------------------------------

MODES = r"modes\s+2;"
BOTH = r"modes\s+2;\s*\n\s*modeShapes[^\n]*"
BAD = [
    # (name, file text (None: no file, "": the tutorial's), pattern, replacement, message)
    ("file_missing", None, MODES, "modes 2;", "cannot open the mode shape file"),
    ("too_few_values", "0 0 0  0 1 0  0 0 1\n0.1 0 0  0 1 0  0 1\n", MODES, "modes 2;",
     "line 2 has 8 values, 9 expected"),
    ("not_finite", "0 0 0  0 1 0  0 0 1\n0.1 0 0  0 1 0  nan 0 1\n", MODES, "modes 2;",
     "line 2: value 7 'nan' is not finite"),
    ("not_a_number", "0 0 0  0 1 0  0 0 1\n0.1 0 0  0 one 0  0 0 1\n", MODES, "modes 2;",
     "line 2: value 5 'one' is not a number"),
    ("count_differs", "0 0 0  0 1 0  0 0 1\n0.1 0 0  0 1 0  0 0 1\n", MODES, "modes 1;",
     "line 1: the file has 2 mode(s) (9 values a line), the dictionary's modes is 1"),
    ("no_points", "# nothing\n", MODES, "modes 2;", "has no structural points"),
    ("coincident_points", "0 0 0  0 1 0  0 0 1\n0 0 0  0 1 0  0 0 1\n", MODES, "modes 2;",
     "lines 1 and 2: two structural points at one position"),
    ("shape_out_of_plane", "0 0 0  0 1 0  0 0 0\n0.1 0 0  0 1 0  0 0 0.5\n", MODES, "modes 2;",
     "line 2: mode 1 (from 0) moves the point out of the plane of the 2-D mesh"),
    ("modes_zero", "", MODES, "modes 0;",
     "modes must be the count of the solver's modes (1 to 178956970), not 0"),
    ("modes_word", "", MODES, "modes two;", "modes must be the count of the solver's modes"),
    ("modes_and_nodes", "", MODES, "modes 2; nodes 3;", "modes and nodes are two kinds of coupling"),
    ("shapes_missing", "", BOTH, "modes 2;", "entry 'modeShapes' missing"),
    ("shapes_without_modes", "", MODES, "", "modeShapes needs modes"),
    ("shapes_not_a_name", "", r"modeShapes[^\n]*", "modeShapes 12;", "modeShapes must be a file name in quotes"),
    ("reference_rotation_vector", "", MODES,
     "modes 2; referenceNode yes; centreOfRotation (0 0 0); referenceRotation vector;",
     "referenceRotation of a modal coupling is mat (the record's only form), not vector"),
    ("rotation_with_modes", "", MODES, "modes 2; rotation matrix;", "rotation is the nodes' orientation"),
]


@pytest.mark.parametrize("name,text,pattern,repl,message", BAD, ids=[b[0] for b in BAD])
def test_bad_modal_entry_or_file_gives_its_error_before_connecting(tmp_path_factory, section_meshed,
                                                                   foam_env, name, text, pattern, repl,
                                                                   message):
    c = section_case(tmp_path_factory, section_meshed, foam_env, name)
    c.set_port(1)
    c.edit(CD, r"connectTimeout\s+\d+;", "connectTimeout 0;")
    if text is None:
        (c.path / SHAPES).unlink()
    elif text:
        (c.path / SHAPES).write_text(text)
    c.edit(CD, pattern, repl)
    rc, log = c.foam(1)
    assert rc != 0
    assert "FOAM FATAL IO ERROR" in log, log[-3000:]
    assert "korvoCoupling section: " + message in log or message in log, log[-3000:]
    if text != "":
        # A fault of the file names the file (and the dictionary's line).
        assert str(c.path / SHAPES) in log, log[-3000:]
    assert "Initialising Winsock" not in log and "broken while connecting" not in log


@pytest.mark.parametrize("np_", [1, 2])
def test_mode_count_other_than_the_solvers_is_refused(tmp_path_factory, section_meshed, foam_env, np_):
    c = section_case(tmp_path_factory, section_meshed, foam_env, f"count{np_}")
    r = c.run(["--dynamics", "linear", "--steps", "5", "--dt", "0.01"], np=np_, layout=modal_layout(3))
    assert r.foam_rc != 0
    assert "broken while connecting" in r.foam_log, r.foam_log[-3000:]
    assert not r.record.messages
    assert "count 2" in (r.case.path / "korvosim.record").read_text()


@pytest.mark.parametrize("np_", [1, 2])
@pytest.mark.parametrize("bad", [math.nan, math.inf], ids=["nan", "inf"])
def test_modal_coordinate_that_is_not_finite_is_refused_before_the_mesh_moves(
        tmp_path_factory, section_meshed, foam_env, np_, bad):
    c = section_case(tmp_path_factory, section_meshed, foam_env, f"badq{np_}")
    peer = PosePeer(lambda s: {"q": [0.001 * s, bad if s == 2 else 0.0]}, steps=4, refnode=False, modes=2)
    c.set_port(peer.port)
    rc, log = c.foam(np_)
    peer.join()
    assert rc != 0
    assert "korvoCoupling section: step 2 iteration 0: the solver's mode 1: its coordinate" in log, log[-3000:]
    assert "is not finite: the pose is refused before the mesh moves" in log
    # The two sound steps' loads came back, then the peer saw the adapter leave.
    assert [step for step, _, _ in peer.loads] == [0, 1] and peer.end == "peer-closed"


# ---- the tutorial ----------------------------------------------------------

STEPS = 50
PYTHON_DIR = os.environ.get("KORVO_PYTHON_DIR", "")


@pytest.fixture(scope="module")
def tutorial_runs(tmp_path_factory, foam_env):
    out = {}
    for np_ in (1, 2):
        d = tmp_path_factory.mktemp(f"tutorial{np_}") / "case"
        shutil.copytree(SECTION, d)
        env = dict(foam_env, KORVO_BIN_DIR=str(BIN), MPIRUN_ARGS="--oversubscribe",
                   KORVO_PYTHON=sys.executable, PYTHONPATH=PYTHON_DIR)
        p = subprocess.run([str(d / "Allrun")] + (["-np", str(np_)] if np_ > 1 else []), cwd=d, env=env,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=RUN_TIMEOUT)
        out[np_] = (d, p.returncode, p.stdout.decode(errors="replace"))
    return out


@pytest.mark.parametrize("np_", [1, 2])
def test_tutorial_runs_and_ends_in_order(tutorial_runs, np_):
    d, rc, out = tutorial_runs[np_]
    assert rc == 0, out + (d / "log.pimpleFoam").read_text()[-3000:]
    assert "Mesh OK." in out and out.rstrip().endswith("end done"), out
    rec = Record((d / "korvosim.record").read_text())
    assert [m["step"] for m in rec.step_ends()] == list(range(STEPS))
    q = np.array([mode_values(m, "k_mode_q", 2) for m in rec.step_ends()])
    # Both modes swing: plunge by millimetres, pitch by a hundredth of a
    # radian or more.
    assert np.abs(q[:, 0]).max() > 1e-3 and np.abs(q[:, 1]).max() > 1e-2
    # korvo.plot drew the run.
    if PYTHON_DIR:
        png = d / "modes.png"
        assert png.exists() and png.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n", (d / "log.plot").read_text()


def test_tutorial_serial_and_two_ranks_agree(tutorial_runs):
    runs = [Record((tutorial_runs[n][0] / "korvosim.record").read_text()) for n in (1, 2)]
    p = [np.array([mode_values(m, "mode_p", 2) for m in r.step_ends()]) for r in runs]
    q = [np.array([mode_values(m, "k_mode_q", 2) for m in r.step_ends()]) for r in runs]
    for a, b in ((p[0], p[1]), (q[0], q[1])):
        assert np.abs(a - b).max() <= 1e-4 * np.abs(a).max()
