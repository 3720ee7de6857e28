"""Support of the nodal coupling's tests: orientations in the record's
forms, a tutorial case turned into a nodal one, and the nodes' loads
summed."""

import numpy as np


def assert_done(r, steps):
    """Both sides of run r ended with status 0, the record with "end done"
    after steps step ends."""
    assert r.foam_rc == 0, r.foam_log[-3000:]
    assert r.sim_rc == 0, r.sim_err
    assert r.record.end == "done"
    assert [m["step"] for m in r.record.step_ends()] == list(range(steps))


def rot_matrix(form, v):
    """The orientation of values v in the record's form (mat column by
    column, theta a rotation vector, euler123 Euler angles 1-2-3)."""
    v = np.asarray(v, dtype=float)
    if form == "r":
        return v.reshape(3, 3).T
    if form == "theta":
        t = np.linalg.norm(v)
        w = np.array([[0, -v[2], v[1]], [v[2], 0, -v[0]], [-v[1], v[0], 0]])
        if t < 1e-12:
            return np.eye(3) + w
        return np.eye(3) + np.sin(t) / t * w + (1 - np.cos(t)) / t**2 * (w @ w)
    if form == "euler123":
        c, s = np.cos(v), np.sin(v)
        r1 = np.array([[1, 0, 0], [0, c[0], -s[0]], [0, s[0], c[0]]])
        r2 = np.array([[c[1], 0, s[1]], [0, 1, 0], [-s[1], 0, c[1]]])
        r3 = np.array([[c[2], -s[2], 0], [s[2], c[2], 0], [0, 0, 1]])
        return r1 @ r2 @ r3
    raise ValueError(form)


def ref_pose(msg):
    """The reference node's pose sent in a message, whatever its form."""
    x = np.array(msg["items"]["k_ref_x"])
    for form in ("r", "theta", "euler123"):
        if "k_ref_" + form in msg["items"]:
            return x, rot_matrix(form, msg["items"]["k_ref_" + form])
    raise KeyError("no reference orientation")


def node_pose(msg, i):
    """Node i's pose sent in a message (identity without orientation)."""
    x = np.array(msg["nodes"]["k_node_x"][i])
    for form in ("r", "theta", "euler123"):
        if "k_node_" + form in msg["nodes"]:
            return x, rot_matrix(form, msg["nodes"]["k_node_" + form][i])
    return x, np.eye(3)


def node_totals(msg, about):
    """The nodes' total force and their total moment about a point."""
    f = msg["nodes"]["node_f"]
    m = msg["nodes"].get("node_m", {})
    xs = msg["nodes"]["k_node_x"]
    ft = sum(np.array(f[i]) for i in f)
    mt = sum(np.array(m.get(i, [0, 0, 0])) + np.cross(np.array(xs[i]) - about, np.array(f[i]))
             for i in f)
    return ft, mt


def make_nodal(case, nodes, extra=""):
    """The channel tutorial's body moved by its nodes: korvoNodalDisplacement
    on the body's points, a Laplacian mesh motion for the rest, and the
    coupling's node entries (nodes, then any extra entries).  Serial runs
    only: the inverseDistance diffusivity moves the interior otherwise on
    several ranks (the flap tutorial uses inverseVolume)."""
    case.edit("0/pointDisplacement", r"body\s+\{ type calculated; value uniform \(0 0 0\); \}",
              "body { type korvoNodalDisplacement; coupling body; value uniform (0 0 0); }")
    case.edit("constant/dynamicMeshDict", r"motionSolverLibs.*\n[^$]*",
              'motionSolverLibs ("libfvMotionSolvers.so" "libkorvoFoam.so");\n'
              "motionSolver displacementLaplacian;\n"
              "displacementLaplacianCoeffs { diffusivity inverseDistance (body); }\n")
    case.edit("system/fvSolution", r'(?="\(U\|UFinal\)")',
              '"cellDisplacement.*" { solver GAMG; smoother GaussSeidel; tolerance 1e-12; relTol 0; }\n    ')
    case.edit("system/controlDict", r"rhoInf\s+1;(?=\n\s*\}\n\n\s*forces)",
              f"rhoInf 1; nodes {nodes}; {extra}")
