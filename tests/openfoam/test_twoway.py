"""Two-way coupling against OpenFOAM's own rigid-body solver: the tutorial's
body on a spring along the flow, once moved by sixDoFRigidBodyMotion and
once by korvosim's rigid-body dynamics through the adapter, with the same
mass, spring and flow, both strongly coupled (3 outer correctors, the mesh
moved in each).  The impulsive start of the flow sets the body oscillating:
the two runs agree in amplitude within 5 % and in frequency within 2 %."""

import math
import re
import subprocess

import numpy as np

from conftest import Case

STEPS = 50
DT = 0.01
MASS, K = 0.1, 40.0

SIXDOF = f"""FoamFile {{ version 2.0; format ascii; class dictionary; object dynamicMeshDict; }}
dynamicFvMesh       dynamicMotionSolverFvMesh;
motionSolverLibs    ("libsixDoFRigidBodyMotion.so");
motionSolver        sixDoFRigidBodyMotion;
sixDoFRigidBodyMotionCoeffs
{{
    patches         (body);
    innerDistance   0.05;
    outerDistance   0.35;
    centreOfMass    (0 0 0);
    mass            {MASS};
    momentOfInertia (1e-3 1e-3 1e-3);
    rho             rhoInf;
    rhoInf          1;
    report          on;
    accelerationRelaxation 0.7;
    solver          {{ type Newmark; }}
    constraints
    {{
        alongFlow   {{ sixDoFRigidBodyMotionConstraint line; direction (1 0 0); }}
        noTurn      {{ sixDoFRigidBodyMotionConstraint orientation; }}
    }}
    restraints
    {{
        spring
        {{
            sixDoFRigidBodyMotionRestraint linearSpring;
            anchor (0 0 0); refAttachmentPt (0 0 0);
            stiffness {K}; damping 0; restLength 0;
        }}
    }}
}}
"""


def strong(case):
    case.steps(STEPS, DT)
    case.edit("system/fvSolution", r"nOuterCorrectors \d+;", "nOuterCorrectors 3;")


def peaks(t, x):
    """Times and values of the local maxima and minima of x(t), each placed
    by the parabola through it and its neighbours."""
    out = []
    for i in range(1, len(x) - 1):
        if (x[i] - x[i - 1]) * (x[i + 1] - x[i]) < 0:
            a, b, c = x[i - 1], x[i], x[i + 1]
            d = 0.5 * (a - c) / (a - 2 * b + c)
            out.append((t[i] + d * (t[1] - t[0]), b - 0.25 * (a - c) * d, b > a))
    return out


def measure(t, x):
    """Amplitude (half the swing between the first maximum and the first
    minimum after it) and frequency (1 / the time between the first two
    maxima) of the oscillation."""
    p = peaks(t, x)
    maxima = [q for q in p if q[2]]
    minima = [q for q in p if not q[2] and q[0] > maxima[0][0]]
    assert len(maxima) >= 2 and minima, p
    return 0.5 * (maxima[0][1] - minima[0][1]), 1.0 / (maxima[1][0] - maxima[0][0])


def test_spring_mounted_body_moves_as_under_openfoams_own_solver(case):
    # OpenFOAM's own: no coupling, sixDoFRigidBodyMotion moves the body.
    own = case.path.parent / "own"
    subprocess.run(["cp", "-r", str(case.path), str(own)], check=True)
    text = (own / "system" / "controlDict").read_text()
    (own / "system" / "controlDict").write_text(
        text[:text.index("    body\n    {")] + text[text.index("    forces\n"):])
    (own / "constant" / "dynamicMeshDict").write_text(SIXDOF)
    own_case = Case(own, case.env)
    strong(own_case)
    rc, log = own_case.foam(1)
    assert rc == 0, log[-3000:]
    cm = [float(v.split()[0]) for v in re.findall(r"Centre of mass: \(([^)]*)\)", log)]
    assert len(cm) == 3 * STEPS
    x_own = np.array(cm[2::3])   # the last outer corrector of every step

    # The adapter: korvosim's body on the same spring, stiff across the flow
    # and against turning (as the constraints hold sixDoF's).
    strong(case)
    case.edit("system/controlDict", r"centreOfRotation \([^)]*\);", "centreOfRotation (0 0 0);")
    case.edit("system/controlDict", r"orientation\s*\([^;]*\);", "orientation (1 0 0 0 1 0 0 0 1);")
    r = case.run(["--dynamics", "rigid", "--mass", str(MASS), "--inertia", "1e-3,1e-3,1e-3",
                  "--stiffness", f"{K},1e6,1e6,1e3,1e3,1e6", "--x0", "0,0,0", "--r0", "euler123:0,0,0",
                  "--steps", str(STEPS), "--dt", str(DT), "--max-iters", "10"])
    assert r.foam_rc == 0, r.foam_log[-3000:]
    assert r.sim_rc == 0 and r.record.end == "done", r.sim_err
    ends = r.record.step_ends()
    assert len(ends) == STEPS
    x_kv = np.array([m["items"]["k_ref_x"][0] for m in ends])

    t = (np.arange(STEPS) + 1) * DT
    a_own, f_own = measure(t, x_own)
    a_kv, f_kv = measure(t, x_kv)
    print(f"sixDoF: amplitude {a_own:.6g} m, frequency {f_own:.6g} Hz; "
          f"adapter+korvosim: amplitude {a_kv:.6g} m, frequency {f_kv:.6g} Hz; "
          f"undamped in vacuum {math.sqrt(K / MASS) / (2 * math.pi):.6g} Hz")
    assert abs(a_kv - a_own) <= 0.05 * a_own
    assert abs(f_kv - f_own) <= 0.02 * f_own
