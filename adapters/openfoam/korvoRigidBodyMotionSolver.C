/*---------------------------------------------------------------------------*\
    korvoRigidBody: the mesh moved by the coupled body's pose (see
    korvoRigidBodyMotionSolver.H).
\*---------------------------------------------------------------------------*/

#include "korvoRigidBodyMotionSolver.H"
#include "korvoBody.H"
#include "addToRunTimeSelectionTable.H"
#include "pointPatchDist.H"
#include "pointConstraints.H"
#include "quaternion.H"
#include "mathematicalConstants.H"

namespace Foam
{
    defineTypeNameAndDebug(korvoRigidBodyMotionSolver, 0);
    addToRunTimeSelectionTable(motionSolver, korvoRigidBodyMotionSolver, dictionary);
}


Foam::korvoRigidBodyMotionSolver::korvoRigidBodyMotionSolver
(
    const polyMesh& mesh,
    const IOdictionary& dict
)
:
    displacementMotionSolver(mesh, dict, typeName),
    couplingName_(),
    di_(0),
    do_(0),
    scale_
    (
        IOobject
        (
            "motionScale",
            mesh.time().timeName(),
            mesh,
            IOobject::NO_READ,
            IOobject::NO_WRITE,
            false
        ),
        pointMesh::New(mesh),
        dimensionedScalar(dimless, Zero)
    )
{
    const dictionary& c = coeffDict();
    if (!c.found("coupling"))
    {
        FatalIOErrorInFunction(c)
            << "korvoRigidBody: entry 'coupling' missing (the name of the"
            << " korvoCoupling function object in controlDict)"
            << exit(FatalIOError);
    }
    couplingName_ = c.get<word>("coupling");
    // The coupling is made with the function objects, after the mesh: its
    // entry is checked now, before anything connects.
    const dictionary& cd = mesh.time().controlDict();
    const dictionary* fd = cd.subDictPtr("functions");
    const dictionary* bd = fd ? fd->subDictPtr(couplingName_) : nullptr;
    if (!bd || bd->lookupOrDefault<word>("type", word::null) != "korvoCoupling")
    {
        FatalIOErrorInFunction(c)
            << "korvoRigidBody: coupling " << couplingName_ << ": controlDict's"
            << " functions have no entry " << couplingName_
            << " { type korvoCoupling; ... }" << exit(FatalIOError);
    }
    di_ = c.get<scalar>("innerDistance");
    do_ = c.get<scalar>("outerDistance");
    if (!(di_ >= 0) || !(do_ > di_))
    {
        FatalIOErrorInFunction(c)
            << "korvoRigidBody: need 0 <= innerDistance < outerDistance, not "
            << di_ << " and " << do_ << exit(FatalIOError);
    }
    // The body's patches as the coupling names them (it checks them itself
    // as it is made).
    if (bd->found("patches"))
    {
        computeScale(mesh.boundaryMesh().patchSet(bd->get<wordRes>("patches"), false));
    }
}


void Foam::korvoRigidBodyMotionSolver::computeScale(const labelHashSet& patchSet)
{
    const pointMesh& pMesh = pointMesh::New(mesh());
    pointPatchDist pDist(pMesh, patchSet, points0());

    // 1 up to di, then a cosine down to 0 at do.
    scalarField& s = scale_.primitiveFieldRef();
    s = min(max((do_ - pDist.primitiveField())/(do_ - di_), scalar(0)), scalar(1));
    s = min(max(0.5 - 0.5*cos(s*constant::mathematical::pi), scalar(0)), scalar(1));
    pointConstraints::New(pMesh).constrain(scale_);
    // Written beside the start time's fields, for a look at the blending.
    scale_.write();
}


Foam::tmp<Foam::pointField> Foam::korvoRigidBodyMotionSolver::curPoints() const
{
    return points0() + pointDisplacement_.primitiveField();
}


void Foam::korvoRigidBodyMotionSolver::solve()
{
    if (mesh().nPoints() != points0().size())
    {
        FatalErrorInFunction
            << "korvoRigidBody: the mesh has " << mesh().nPoints()
            << " points, its undeformed state " << points0().size()
            << exit(FatalError);
    }

    korvoBody& body = korvoBody::lookup(mesh(), couplingName_);
    body.receive();

    const vector& x = body.x();
    const vector& x0 = body.x0();
    const tensor Q(body.R() & body.R0().T());
    const vector c(x - x0);
    const quaternion q(Q);

    const pointField& p0 = points0();
    const scalarField& s = scale_.primitiveField();
    vectorField& d = pointDisplacement_.primitiveFieldRef();
    forAll(p0, i)
    {
        if (s[i] >= 1)
        {
            d[i] = x + (Q & (p0[i] - x0)) - p0[i];
        }
        else if (s[i] <= 0)
        {
            d[i] = Zero;
        }
        else
        {
            const quaternion qs(slerp(quaternion::I, q, s[i]));
            d[i] = x0 + s[i]*c + qs.transform(p0[i] - x0) - p0[i];
        }
    }

    pointConstraints::New(pointDisplacement_.mesh()).constrainDisplacement(pointDisplacement_);
}
