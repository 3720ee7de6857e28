/*---------------------------------------------------------------------------*\
    korvoRigidBody: a motion solver that moves the mesh with the pose the
    Korvo solver sends for a coupled body (korvoBody).  A point p0 of the
    undeformed mesh goes to

        p = x(t) + R(t) R0^T (p0 - x0)

    where x, R are the reference node's position and orientation and x0, R0
    those at t = 0 (the coupling's centreOfRotation and orientation), all in
    the global frame.  Points further from the body's patches blend towards
    rest as OpenFOAM's rigid-body solver does (1 up to innerDistance, a
    cosine down to 0 at outerDistance), but in the global frame: a point of
    scale s moves by s times the translation and by the rotation
    (R R0^T)^s about the moved centre.  A turn about the normal of a 2-D
    case thus keeps every point in its plane.

        dynamicFvMesh       dynamicMotionSolverFvMesh;
        motionSolverLibs    ("libkorvoFoam.so");
        motionSolver        korvoRigidBody;
        korvoRigidBodyCoeffs
        {
            coupling        body;   // the korvoCoupling function object
            innerDistance   0.1;
            outerDistance   1.0;
        }
\*---------------------------------------------------------------------------*/

#ifndef korvoRigidBodyMotionSolver_H
#define korvoRigidBodyMotionSolver_H

#include "displacementMotionSolver.H"
#include "pointFields.H"

namespace Foam
{

class korvoRigidBodyMotionSolver
:
    public displacementMotionSolver
{
    word couplingName_;         // the korvoCoupling function object
    scalar di_;                 // inner distance: points move with the body
    scalar do_;                 // outer distance: points stay
    pointScalarField scale_;    // blending of every point, 0..1

    void computeScale(const labelHashSet& patchSet);

public:

    TypeName("korvoRigidBody");

    //- FatalIOError when an entry of the coefficients is missing or bad.
    korvoRigidBodyMotionSolver(const polyMesh& mesh, const IOdictionary& dict);

    korvoRigidBodyMotionSolver(const korvoRigidBodyMotionSolver&) = delete;
    void operator=(const korvoRigidBodyMotionSolver&) = delete;

    virtual ~korvoRigidBodyMotionSolver() = default;

    virtual tmp<pointField> curPoints() const;

    //- Takes the next pose from the coupling and moves the points.
    virtual void solve();
};

} // End namespace Foam

#endif
