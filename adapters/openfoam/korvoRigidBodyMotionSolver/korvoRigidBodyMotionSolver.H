/*---------------------------------------------------------------------------*\
Class
    Foam::korvoRigidBodyMotionSolver

Description
    A motion solver that moves the mesh with the poses the
    Korvo solver sends for the coupled bodies (korvoBody).  A point p0 of
    the undeformed mesh goes, with one body, to

        p = x(t) + R(t) R0^T (p0 - x0)

    where x, R are the reference node's position and orientation and x0, R0
    those at t = 0 (the coupling's centreOfRotation and orientation), all in
    the global frame.  Points further from the body's patches blend towards
    rest as OpenFOAM's rigid-body solver does (1 up to innerDistance, a
    cosine down to 0 at outerDistance), but in the global frame: a point of
    scale s moves by s times the translation and by the rotation
    (R R0^T)^s about the moved centre.  A turn about the normal of a 2-D
    case thus keeps every point in its plane.

    Several bodies (a list of couplings) move the mesh by the sum of their
    displacements, each blended by its own distances: exact as long as no
    point lies within the outer distance of two bodies.

        dynamicFvMesh       dynamicMotionSolverFvMesh;
        motionSolverLibs    ("libkorvoFoam.so");
        motionSolver        korvoRigidBody;
        korvoRigidBodyCoeffs
        {
            coupling        body;   // or (body1 body2): korvoCoupling entries
            innerDistance   0.1;
            outerDistance   1.0;
        }

SourceFiles
    korvoRigidBodyMotionSolver.C

\*---------------------------------------------------------------------------*/

#ifndef korvoRigidBodyMotionSolver_H
#define korvoRigidBodyMotionSolver_H

#include "displacementMotionSolver.H"
#include "pointFields.H"

namespace Foam
{

class korvoBody;

class korvoRigidBodyMotionSolver
:
    public displacementMotionSolver
{
    wordList couplings_;        // the korvoCoupling function objects
    scalar di_;                 // inner distance: points move with the body
    scalar do_;                 // outer distance: points stay
    List<scalarField> scales_;  // blending of every point per body, 0..1

    scalarField blending(const labelHashSet& patchSet) const;
    void addDisplacement(const korvoBody& body, const scalarField& s, vectorField& d) const;

public:

    TypeName("korvoRigidBody");

    //- FatalIOError when an entry of the coefficients is missing or bad.
    korvoRigidBodyMotionSolver(const polyMesh& mesh, const IOdictionary& dict);

    korvoRigidBodyMotionSolver(const korvoRigidBodyMotionSolver&) = delete;
    void operator=(const korvoRigidBodyMotionSolver&) = delete;

    virtual ~korvoRigidBodyMotionSolver() = default;

    virtual tmp<pointField> curPoints() const;

    //- Takes the next pose of every body from its coupling and moves the
    //  points.
    virtual void solve();
};

} // End namespace Foam

#endif
