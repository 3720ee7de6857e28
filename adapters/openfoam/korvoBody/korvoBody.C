/*---------------------------------------------------------------------------*\
    korvoBody: the body's pose, its loads and its restart state (see
    korvoBody.H for the exchange it keeps).
\*---------------------------------------------------------------------------*/

#include "korvoBody.H"
#include "korvoSurfaceForces.H"
#include "Time.H"
#include "Pstream.H"

#include "kvc.h"

#include <cmath>
#include <new>
#include <sstream>

namespace Foam
{
    defineTypeNameAndDebug(korvoBody, 0);
}


// * * * * * * * * * * * * * * * * Constructors  * * * * * * * * * * * * * * //

Foam::korvoBody::korvoBody
(
    const fvMesh& mesh,
    const word& name,
    const dictionary& dict
)
:
    regIOobject
    (
        IOobject
        (
            "korvoBody_" + name,
            mesh.time().timeName(),
            "uniform",
            mesh,
            IOobject::READ_IF_PRESENT,
            IOobject::AUTO_WRITE
        )
    ),
    mesh_(mesh),
    couplingName_(name),
    port_(0),
    connectTimeout_(60),
    x0_(Zero),
    R0_(tensor::I),
    rhoInf_(1),
    pRef_(0),
    poseTolerance_(0),
    clampChecked_(false),
    firstPatch_(-1),
    planar_(false),
    normal_(Zero),
    x_(Zero),
    R_(tensor::I),
    F_(Zero),
    M_(Zero),
    steps_(0),
    iter_(0),
    open_(false),
    ended_(false),
    started_(false),
    timeIndex_(-1),
    startTime_(mesh.time().timeName()),
    restarted_(false),
    shaped_(false)
{
    // OpenFOAM loads function objects with errors turned into exceptions,
    // which it reports as warnings and runs on: a coupling that cannot be
    // made ends the run instead.
    const bool throwing = FatalError.dontThrowExceptions();
    const bool ioThrowing = FatalIOError.dontThrowExceptions();
    // OpenFOAM's new-handler aborts: here a failed allocation throws, so
    // that the entry that asked for it is named.
    const std::new_handler foamHandler = std::set_new_handler(nullptr);
    try
    {
        readDict(dict);
        std::set_new_handler(foamHandler);
    }
    catch (const std::bad_alloc&)
    {
        std::set_new_handler(foamHandler);
        // A node count the kit could exchange but this machine cannot hold.
        FatalErrorInFunction
            << "korvoCoupling " << couplingName_ << ": no memory for "
            << layout_.nNodes << " nodes (the nodes entry)" << exit(FatalError);
    }
    // A plane case (an empty direction; a wedge's is not one): its loads
    // and motions are those of the 2-D problem.
    if (mesh_.nGeometricD() == 2)
    {
        planar_ = true;
        for (direction d = 0; d < vector::nComponents; ++d)
        {
            if (mesh_.geometricD()[d] < 0)
            {
                normal_[d] = 1;
            }
        }
    }
    x_ = x0_;
    R_ = R0_;
    readState();
    output_.reset(new korvoOutput(mesh_, couplingName_, dict, layout_));
    connection_.reset
    (
        new korvoConnection(couplingName_, host_, port_, connectTimeout_, layout_)
    );
    connection_->trace(output_->debug());
    connection_->connect();
    FatalError.throwExceptions(throwing);
    FatalIOError.throwExceptions(ioThrowing);
}


Foam::korvoBody::~korvoBody()
{}


// * * * * * * * * * * * * * * * * * Selectors * * * * * * * * * * * * * * * //

Foam::korvoBody& Foam::korvoBody::New
(
    const fvMesh& mesh,
    const word& name,
    const dictionary& dict
)
{
    const word objName("korvoBody_" + name);
    if (mesh.foundObject<korvoBody>(objName))
    {
        return mesh.lookupObjectRef<korvoBody>(objName);
    }
    korvoBody* b = new korvoBody(mesh, name, dict);
    b->store();
    return *b;
}


Foam::korvoBody& Foam::korvoBody::lookup(const polyMesh& mesh, const word& name)
{
    const word objName("korvoBody_" + name);
    if (!mesh.foundObject<korvoBody>(objName))
    {
        FatalErrorInFunction
            << "no coupling '" << name << "': controlDict's functions need an"
            << " entry " << name << " { type korvoCoupling; ... } (and libs"
            << " (\"libkorvoFoam.so\"))" << exit(FatalError);
    }
    return mesh.lookupObjectRef<korvoBody>(objName);
}


// * * * * * * * * * * * * * * * Member Functions  * * * * * * * * * * * * * //

void Foam::korvoBody::readState()
{
    if (headerOk())
    {
        dictionary d(readStream(typeName));
        close();
        x_ = d.get<vector>("x");
        R_ = d.get<tensor>("R");
        steps_ = d.get<label>("steps");
        restarted_ = true;
        if (modal() || d.found("modes"))
        {
            readModeState(d);
        }
        else if (nodal() || d.found("nodes"))
        {
            readNodeState(d);
        }
        Info<< "korvoCoupling " << couplingName_ << ": restart after "
            << steps_ << " coupled steps, reference node at " << x_ << endl;
    }
}


void Foam::korvoBody::refuseRestart(const std::string& why) const
{
    FatalErrorInFunction
        << "korvoCoupling " << couplingName_ << ": the state saved at time "
        << mesh_.time().timeName() << " (uniform/" << name() << ") "
        << why.c_str() << ": the restart is refused" << exit(FatalError);
}


void Foam::korvoBody::computeLoads()
{
    if (!forces_)
    {
        dictionary fd;
        fd.add("type", functionObjects::forces::typeName);
        fd.add("patches", patches_);
        fd.add("p", pName_);
        fd.add("U", UName_);
        fd.add("rho", rhoName_);
        fd.add("rhoInf", rhoInf_);
        fd.add("pRef", pRef_);
        fd.add("CofR", vector::zero);
        fd.add("log", false);
        forces_.reset(new korvoSurfaceForces(couplingName_ + "_loads", mesh_, fd));
    }
    forces_->calcForcesMoment();
    F_ = forces_->forceEff();
    // Moment about the origin, moved to the reference node.
    M_ = forces_->momentEff() - (x_ ^ F_);
    planarLoads(F_, M_);
    if (nodal())
    {
        computeNodeLoads();
    }
    if (modal())
    {
        computeModalLoads();
    }
}


void Foam::korvoBody::sendLoads(bool last)
{
    computeLoads();
    connection_->send(F_, M_, Fn_, Mn_, last, pm_);
    output_->loads(steps_, iter_, last, F_, M_, Fn_, Mn_, pm_);
    open_ = false;
    if (last)
    {
        ++steps_;
        iter_ = 0;
    }
    else
    {
        ++iter_;
    }
}


void Foam::korvoBody::receive()
{
    if (ended_)
    {
        return;
    }
    const label ti = mesh_.time().timeIndex();
    if (open_)
    {
        // Owed from an earlier corrector of this time step: the step goes
        // on.  (A new time step whose last one was never closed closes it.)
        sendLoads(ti != timeIndex_);
    }

    std::ostringstream where;
    where << "step " << steps_ << " iteration " << (ti != timeIndex_ ? 0 : iter_);
    korvoConnection::poses p;
    p.x = x_;
    p.R = R_;
    p.xn = xn_;
    p.Rn = Rn_;
    p.q = q_;
    p.qp = qp_;
    const korvoConnection::outcome got = connection_->receive(where.str(), p);
    if (got == korvoConnection::gotEnd)
    {
        Info<< "korvoCoupling " << couplingName_ << ": the solver ended the run"
            << " (ES_ABORT) after " << steps_ << " steps: time "
            << mesh_.time().timeName() << " is the last" << endl;
        ended_ = true;
        open_ = false;
        const_cast<Time&>(mesh_.time()).writeAndEnd();
        return;
    }
    if (got == korvoConnection::gotPoses)
    {
        // Every rank has the same poses: each finds the same fault.
        std::string off = planeFault(p, where.str());
        if (off.empty() && !started_)
        {
            off = startFault(p);
        }
        if (modal() && !shaped_)
        {
            makeShapes();
        }
        if (off.empty() && !started_ && modal() && restarted_)
        {
            off = modalStartFault(p);
        }
        if (!off.empty())
        {
            connection_->refuse(off);
        }
        started_ = true;
        x_ = p.x;
        R_ = p.R;
        xn_ = p.xn;
        Rn_ = p.Rn;
        output_->pose(p);
        if (nodal() && !map_.valid())
        {
            makeTies(x_, R_);
        }
        if (modal())
        {
            q_ = p.q;
            qp_ = p.qp;
        }
    }
    if (ti != timeIndex_)
    {
        iter_ = 0;
    }
    timeIndex_ = ti;
    open_ = true;
}


void Foam::korvoBody::endStep()
{
    if (open_)
    {
        sendLoads(true);
    }
    else if (!ended_ && timeIndex_ != mesh_.time().timeIndex())
    {
        // A time step without a pose: nothing moves the mesh with this
        // body, and the solver would wait for loads that never come.
        FatalError.dontThrowExceptions();
        FatalErrorInFunction
            << "korvoCoupling " << couplingName_ << ": time step "
            << mesh_.time().timeName() << " took no pose from the solver: the"
            << " mesh must move with it ("
            << (flexible()
              ? "0/pointDisplacement: type korvoNodalDisplacement; coupling "
              : "constant/dynamicMeshDict: motionSolver korvoRigidBody;"
                " korvoRigidBodyCoeffs { coupling ")
            << couplingName_ << "; ... })" << exit(FatalError);
    }
}


std::string Foam::korvoBody::startFault(const korvoConnection::poses& p) const
{
    if (!layout_.refnode)
    {
        return std::string();   // the nodes' first poses are the tie's
    }
    const vector& xp = p.xp;
    const vector& w = p.omega;
    if (!std::isfinite(magSqr(xp)) || !std::isfinite(magSqr(w)))
    {
        return "step 0: the solver's reference node: its velocity is not finite";
    }
    const vector& x = p.x;
    const tensor& R = p.R;

    // The pose one step back, by its velocities (exact for a steady turn
    // and a steady drift; an acceleration a leaves a dt^2/2 behind).
    const scalar dt = mesh_.time().deltaTValue();
    const double th[3] = {-dt*w.x(), -dt*w.y(), -dt*w.z()};
    double m[9];
    kvc_rot_theta_to_mat(th, m);
    const tensor back(m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]);
    const vector xb(x - dt*xp);
    const tensor Rb(back & R);

    // How far apart the two poses put the surface: the largest over the
    // corners of its box bounds it (the difference is affine in p0).
    scalar gap = 0;
    const tensor dQ((Rb - R_) & R0_.T());
    const tmp<pointField> corners(surfaceBox_.points());
    for (const point& c : corners())
    {
        gap = max(gap, mag((xb - x_) + (dQ & (c - x0_))));
    }
    if (gap <= poseTolerance_)
    {
        return std::string();
    }
    std::ostringstream os;
    os.precision(9);
    auto v3 = [&](const vector& v) { os << "(" << v.x() << " " << v.y() << " " << v.z() << ")"; };
    auto t9 = [&](const tensor& T)
    {
        os << "(";
        for (direction i = 0; i < 9; ++i) os << (i ? " " : "") << T[i];
        os << ")";
    };
    os << "step " << steps_ << ": the solver's first pose is not the one the run starts from:"
       << " carried back one step (dt " << dt << ") by its velocities it is x ";
    v3(xb);
    os << " R ";
    t9(Rb);
    os << ", the run starts from x ";
    v3(x_);
    os << " R ";
    t9(R_);
    os << " (" << (steps_ > 0 ? "the state saved at time " + startTime_
                              : std::string("the dictionary's centreOfRotation and orientation"))
       << ", R row by row): they put the surface up to " << gap << " apart, more than"
       << " poseTolerance " << poseTolerance_ << "; start the solver at the same pose"
       << (steps_ > 0 ? " and step" : "");
    return os.str();
}


void Foam::korvoBody::planarLoads(vector& F, vector& M) const
{
    // The moment's normal component is the same about any point of the
    // normal through the reference point (the force lies in the plane):
    // the depth of the reference point does not enter.
    if (planar_)
    {
        F -= (F & normal_)*normal_;
        M = (M & normal_)*normal_;
    }
}


std::string Foam::korvoBody::planeFault
(
    const korvoConnection::poses& p,
    const std::string& where
) const
{
    if (!planar_)
    {
        return std::string();
    }
    // Round-off of a solver moving in the plane stays far below these.
    const scalar offTol = 1e-9*mesh_.bounds().mag();
    const scalar tiltTol = 1e-9;
    auto fault = [&](const vector& x, const tensor& R, const vector& x0, const tensor& R0)
    {
        std::ostringstream os;
        const scalar off = (x - x0) & normal_;
        const scalar tilt = mag(((R & R0.T()) & normal_) - normal_);
        if (mag(off) > offTol)
        {
            os << "moves " << off << " along the normal (" << normal_.x() << " "
               << normal_.y() << " " << normal_.z() << ") of the 2-D mesh from its pose at t = 0";
        }
        else if (tilt > tiltTol)
        {
            os << "turns the normal (" << normal_.x() << " " << normal_.y() << " "
               << normal_.z() << ") of the 2-D mesh out of it (by " << tilt << ")";
        }
        return os.str();
    };
    std::string what;
    std::ostringstream who;
    if (layout_.refnode)
    {
        what = fault(p.x, p.R, x0_, R0_);
        who << "the solver's reference node";
    }
    for (label k = 0; what.empty() && map_.valid() && k < layout_.nNodes; ++k)
    {
        what = fault(p.xn[k], p.Rn[k], map_->x0()[k], map_->R0()[k]);
        if (!what.empty())
        {
            who.str("");
            who << "the solver's node " << k;
            if (!layout_.labels.empty())
            {
                who << " (label " << layout_.labels[k] << ")";
            }
        }
    }
    if (what.empty())
    {
        return what;
    }
    return where + ": " + who.str() + " " + what + ": the body would leave the plane of a 2-D"
        " case, which moves in its plane only (turns about its normal); the pose is refused"
        " before the mesh moves";
}


bool Foam::korvoBody::writeData(Ostream& os) const
{
    // Every digit: a restart goes on from exactly this state, whatever the
    // case's writePrecision.
    const int precision = os.precision(17);
    os.writeEntry("x", x_);
    os.writeEntry("R", R_);
    // Written in a time step whose loads are still owed: the function
    // object closes the step after the write, so it counts as closed.
    os.writeEntry("steps", steps_ + (open_ ? 1 : 0));
    if (nodal())
    {
        writeNodeState(os);
    }
    if (modal())
    {
        writeModeState(os);
    }
    os.precision(precision);
    return os.good();
}


// ************************************************************************* //
