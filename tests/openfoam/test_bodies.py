"""Two bodies in one case, each coupled with a solver of its own: one motion
solver moves the mesh with both poses, each body's points sit at its own
pose, and each solver gets the loads of its own body."""

import signal
import subprocess

import numpy as np

from conftest import (BIN, RUN_TIMEOUT, TUTORIAL_R0, TUTORIAL_X0, Record, patch_points, read_foam_list,
                      read_vectors)

STEPS = 5
X0 = "(%s)" % " ".join(repr(v) for v in TUTORIAL_X0)
R0 = "(%s)" % " ".join(repr(v) for row in TUTORIAL_R0 for v in row)


def two_body_mesh():
    """blockMeshDict text: the tutorial's channel with two square bodies
    (body1 at the origin, body2 at x = 1), 2680 cells."""
    xs, nx = [-1, -0.1, 0.1, 0.9, 1.1, 3], [20, 10, 16, 10, 40]
    ys, ny = [-0.5, -0.1, 0.1, 0.5], [10, 10, 10]
    holes = {(1, 1): "body1", (3, 1): "body2"}
    NX, NY = len(xs), len(ys)

    def a(i, j, k):
        return k * NX * NY + j * NX + i

    verts = [f"({xs[i]} {ys[j]} {z})" for z in (-0.05, 0.05) for j in range(NY) for i in range(NX)]
    blocks, front = [], []
    for j in range(NY - 1):
        for i in range(NX - 1):
            if (i, j) in holes:
                continue
            blocks.append("hex (%s) (%d %d 1) simpleGrading (1 1 1)" % (
                " ".join(str(v) for v in (a(i, j, 0), a(i + 1, j, 0), a(i + 1, j + 1, 0), a(i, j + 1, 0),
                                          a(i, j, 1), a(i + 1, j, 1), a(i + 1, j + 1, 1), a(i, j + 1, 1))),
                nx[i], ny[j]))
            front.append((a(i, j, 0), a(i, j + 1, 0), a(i + 1, j + 1, 0), a(i + 1, j, 0)))
            front.append((a(i, j, 1), a(i + 1, j, 1), a(i + 1, j + 1, 1), a(i, j + 1, 1)))
    M, N = NY - 1, NX - 1
    patches = {
        "inlet patch": [(a(0, j, 0), a(0, j, 1), a(0, j + 1, 1), a(0, j + 1, 0)) for j in range(M)],
        "outlet patch": [(a(N, j, 0), a(N, j + 1, 0), a(N, j + 1, 1), a(N, j, 1)) for j in range(M)],
        "walls wall": [(a(i, 0, 0), a(i + 1, 0, 0), a(i + 1, 0, 1), a(i, 0, 1)) for i in range(N)]
                    + [(a(i, M, 0), a(i, M, 1), a(i + 1, M, 1), a(i + 1, M, 0)) for i in range(N)],
        "frontAndBack empty": front,
    }
    for (i, j), name in holes.items():
        patches[name + " wall"] = [
            (a(i, j, 0), a(i, j, 1), a(i + 1, j, 1), a(i + 1, j, 0)),
            (a(i + 1, j, 0), a(i + 1, j, 1), a(i + 1, j + 1, 1), a(i + 1, j + 1, 0)),
            (a(i + 1, j + 1, 0), a(i + 1, j + 1, 1), a(i, j + 1, 1), a(i, j + 1, 0)),
            (a(i, j + 1, 0), a(i, j + 1, 1), a(i, j, 1), a(i, j, 0))]
    boundary = "\n".join(
        "%s { type %s; faces (%s); }" % (key.split()[0], key.split()[1],
                                         " ".join("(%d %d %d %d)" % f for f in faces))
        for key, faces in patches.items())
    return ("FoamFile { version 2.0; format ascii; class dictionary; object blockMeshDict; }\n"
            "scale 1;\nvertices (%s);\nblocks (%s);\nboundary (%s);\n"
            % ("\n".join(verts), "\n".join(blocks), boundary))


def coupling(name, port):
    return f"""
    {name}
    {{
        type korvoCoupling; libs ("libkorvoFoam.so");
        host "127.0.0.1"; port {port}; connectTimeout 10;
        patches ({name}); centreOfRotation {X0}; orientation {R0}; rhoInf 1;
    }}
    forces_{name}
    {{
        type forces; libs ("libforces.so"); writeControl timeStep; writeInterval 1;
        patches ({name}); rho rhoInf; rhoInf 1; CofR (0 0 0); log false;
    }}
"""


def test_two_bodies_move_each_with_its_own_solver(case):
    (case.path / "system" / "blockMeshDict").write_text(two_body_mesh())
    subprocess.run(["blockMesh"], cwd=case.path, env=case.env, capture_output=True, check=True,
                   timeout=RUN_TIMEOUT)
    for f in ("0/U", "0/p", "0/pointDisplacement"):
        case.edit(f, r"^    body ", '    "body.*" ')
    case.edit("constant/dynamicMeshDict", r"coupling\s+body;", "coupling (body1 body2);")
    case.steps(STEPS)
    case.edit("system/controlDict", r"^writeInterval .*", f"writeInterval   {STEPS};")

    sims, ports = [], []
    omegas = {"body1": "0,0,2", "body2": "0,0,0.1"}
    try:
        for name, omega in omegas.items():
            p = subprocess.Popen(
                [str(BIN / "korvosim"), "--nodes", "0", "--refnode", "--rot", "none",
                 "--steps", str(STEPS), "--dt", "0.01", "--omega", omega, "--timeout", "60",
                 "--record", str(case.path / f"{name}.record"), "--record-sent"],
                stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=case.env)
            sims.append(p)
            ports.append(int(p.stdout.readline().decode().rsplit(":", 1)[1]))
        text = (case.path / "system" / "controlDict").read_text()
        head = text[:text.index("functions")]
        (case.path / "system" / "controlDict").write_text(
            head + "functions\n{" + coupling("body1", ports[0]) + coupling("body2", ports[1]) + "}\n")
        rc, log = case.foam(1)
        codes = [p.wait(timeout=RUN_TIMEOUT) for p in sims]
    finally:
        for p in sims:
            if p.poll() is None:
                p.send_signal(signal.SIGKILL)
                p.wait()
    assert rc == 0, log[-3000:]
    assert codes == [0, 0]

    mesh0 = case.path / "constant" / "polyMesh"
    p0 = np.array(read_foam_list(mesh0 / "points"))
    p = np.array(read_foam_list(case.path / f"{STEPS * 0.01:g}" / "polyMesh" / "points"))
    x0 = np.array([float(v) for v in X0.strip("()").split()])
    r0 = np.array([float(v) for v in R0.strip("()").split()]).reshape(3, 3)
    angles = []
    for name in omegas:
        rec = Record((case.path / f"{name}.record").read_text())
        assert rec.end == "done"
        ends = rec.step_ends()
        assert len(ends) == STEPS
        m = ends[-1]
        x = np.array(m["items"]["k_ref_x"])
        q = np.array(m["items"]["k_ref_r"]).reshape(3, 3).T @ r0.T
        pts = patch_points(mesh0, name)
        assert np.abs(p[pts] - (x + (p0[pts] - x0) @ q.T)).max() < 1e-7
        angles.append(np.arctan2(q[1, 0], q[0, 0]))
        # Each solver got its own body's loads.
        force = read_vectors(case.path / "postProcessing" / f"forces_{name}" / "0" / "force.dat")
        for e in ends:
            t = round((e["step"] + 1) * 0.01, 9)
            np.testing.assert_allclose(e["items"]["ref_f"], force[t], rtol=1e-10,
                                       atol=1e-13 * np.abs(force[t]).max())
    np.testing.assert_allclose(angles, [2 * STEPS * 0.01, 0.1 * STEPS * 0.01], rtol=1e-9)
