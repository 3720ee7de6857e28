/*---------------------------------------------------------------------------*\
    korvoRigidBody: the mesh moved by the coupled bodies' poses (see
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
    couplings_(),
    di_(0),
    do_(0),
    scales_()
{
    const dictionary& c = coeffDict();
    if (!c.found("coupling"))
    {
        FatalIOErrorInFunction(c)
            << "korvoRigidBody: entry 'coupling' missing (the name of the"
            << " korvoCoupling function object in controlDict, or a list)"
            << exit(FatalIOError);
    }
    {
        ITstream& is = c.lookup("coupling");
        if (is.size() == 1 && is[0].isWord())
        {
            couplings_ = wordList(1, is[0].wordToken());
        }
        else
        {
            couplings_ = c.get<wordList>("coupling");
        }
    }
    if (couplings_.empty())
    {
        FatalIOErrorInFunction(c)
            << "korvoRigidBody: coupling is empty" << exit(FatalIOError);
    }
    di_ = c.get<scalar>("innerDistance");
    do_ = c.get<scalar>("outerDistance");
    if (!(di_ >= 0) || !(do_ > di_))
    {
        FatalIOErrorInFunction(c)
            << "korvoRigidBody: need 0 <= innerDistance < outerDistance, not "
            << di_ << " and " << do_ << exit(FatalIOError);
    }

    // The couplings are made with the function objects, after the mesh:
    // their entries are checked now, before anything connects, and the
    // bodies' patches (which the couplings check themselves) give the
    // blending.
    const dictionary* fd = mesh.time().controlDict().subDictPtr("functions");
    pointScalarField total
    (
        IOobject("motionScale", mesh.time().timeName(), mesh,
                 IOobject::NO_READ, IOobject::NO_WRITE, false),
        pointMesh::New(mesh),
        dimensionedScalar(dimless, Zero)
    );
    scales_.setSize(couplings_.size());
    forAll(couplings_, k)
    {
        const word& name = couplings_[k];
        const dictionary* bd = fd ? fd->subDictPtr(name) : nullptr;
        if (!bd || bd->getOrDefault<word>("type", word::null) != "korvoCoupling")
        {
            FatalIOErrorInFunction(c)
                << "korvoRigidBody: coupling " << name << ": controlDict's"
                << " functions have no entry " << name
                << " { type korvoCoupling; ... }" << exit(FatalIOError);
        }
        labelHashSet patchSet;
        if (bd->found("patches"))
        {
            patchSet = mesh.boundaryMesh().patchSet(bd->get<wordRes>("patches"), false);
        }
        scales_[k] = blending(patchSet);
        total.primitiveFieldRef() += scales_[k];
    }
    // Written beside the start time's fields, for a look at the blending.
    total.write();
}


Foam::scalarField Foam::korvoRigidBodyMotionSolver::blending
(
    const labelHashSet& patchSet
) const
{
    const pointMesh& pMesh = pointMesh::New(mesh());
    pointPatchDist pDist(pMesh, patchSet, points0());

    // 1 up to di, then a cosine down to 0 at do.
    pointScalarField s
    (
        IOobject("korvoBlending", mesh().time().timeName(), mesh(),
                 IOobject::NO_READ, IOobject::NO_WRITE, false),
        pMesh,
        dimensionedScalar(dimless, Zero)
    );
    scalarField& v = s.primitiveFieldRef();
    v = min(max((do_ - pDist.primitiveField())/(do_ - di_), scalar(0)), scalar(1));
    v = min(max(0.5 - 0.5*cos(v*constant::mathematical::pi), scalar(0)), scalar(1));
    pointConstraints::New(pMesh).constrain(s);
    return s.primitiveField();
}


Foam::tmp<Foam::pointField> Foam::korvoRigidBodyMotionSolver::curPoints() const
{
    return points0() + pointDisplacement_.primitiveField();
}


void Foam::korvoRigidBodyMotionSolver::addDisplacement
(
    const korvoBody& body,
    const scalarField& s,
    vectorField& d
) const
{
    const vector& x = body.x();
    const vector& x0 = body.x0();
    const tensor Q(body.R() & body.R0().T());
    const vector c(x - x0);
    const quaternion q(Q);

    const pointField& p0 = points0();
    const bitSet& clamped = body.clamped();
    forAll(p0, i)
    {
        if (clamped.test(i))
        {
            continue;
        }
        if (s[i] >= 1)
        {
            d[i] += x + (Q & (p0[i] - x0)) - p0[i];
        }
        else if (s[i] > 0)
        {
            const quaternion qs(slerp(quaternion::I, q, s[i]));
            d[i] += x0 + s[i]*c + qs.transform(p0[i] - x0) - p0[i];
        }
    }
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

    vectorField& d = pointDisplacement_.primitiveFieldRef();
    d = Zero;
    forAll(couplings_, k)
    {
        korvoBody& body = korvoBody::lookup(mesh(), couplings_[k]);
        if (body.flexible())
        {
            FatalErrorInFunction
                << "korvoRigidBody: coupling " << couplings_[k]
                << (body.nodal() ? " has nodes:" : " has modes:")
                << " its patches move by their points (0/pointDisplacement: type"
                << " korvoNodalDisplacement, with motionSolver displacementLaplacian)"
                << exit(FatalError);
        }
        body.checkClamp(pointDisplacement_);
        body.receive();
        addDisplacement(body, scales_[k], d);
    }

    pointConstraints::New(pointDisplacement_.mesh()).constrainDisplacement(pointDisplacement_);
}
