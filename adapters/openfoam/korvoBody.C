/*---------------------------------------------------------------------------*\
    korvoBody: the body's connection to the Korvo solver, its pose and its
    loads (see korvoBody.H for the exchange it keeps).

    Every exchange follows one pattern: the master rank does the library's
    part and the outcome (state, pose, the library's failure line) is then
    scattered, so that every rank takes the same decision at the same point
    and a failure ends all of them with the same message.
\*---------------------------------------------------------------------------*/

#include "korvoBody.H"
#include "korvoSurfaceForces.H"
#include "Time.H"
#include "Pstream.H"

#include "kvc.h"

#include <cstring>

namespace Foam
{
    defineTypeNameAndDebug(korvoBody, 0);
}

namespace
{

// Sends the library's lines of the calling thread to the body's sink for the
// lifetime of the guard (a case may hold several bodies: each takes the
// lines of its own calls).
struct sinkGuard
{
    sinkGuard(kvc_sink_fn fn, void* ctx) { kvc_set_sink(fn, ctx); }
    ~sinkGuard() { kvc_set_sink(nullptr, nullptr); }
};

// The entries a korvoCoupling dictionary may hold: its own and those of
// every function object that leave it running in every time step.
const char* const knownEntries[] =
{
    "type", "libs", "host", "port", "connectTimeout", "patches",
    "centreOfRotation", "orientation", "p", "U", "rho", "rhoInf", "pRef",
    "nodes", "rotation", "referenceNode", "referenceRotation",
    "modes", "modeShapes",
    "enabled", "log", "region", "writeControl", "writeInterval"
};

// Function-object entries that would skip time steps: the solver's steps
// would go unclosed.
const char* const everyStepEntries[] =
{
    "executeControl", "executeInterval", "timeStart", "timeEnd"
};

} // End anonymous namespace


void Foam::korvoBody::sink(void* ctx, int stream, const char* text)
{
    korvoBody& b = *static_cast<korvoBody*>(ctx);
    std::string line(text);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
    {
        line.pop_back();
    }
    // A failed call's last line is its failure message, whichever stream
    // it was meant for ("got ABORT from peer" is one of standard output).
    (void)stream;
    b.lastLine_ = line;
    Info<< "korvoCoupling " << b.couplingName_ << ": " << line.c_str() << endl;
}


void Foam::korvoBody::readDict(const dictionary& dict)
{
    const word& n = couplingName_;

    for (const entry& e : dict)
    {
        for (const char* k : everyStepEntries)
        {
            if (e.keyword() == k)
            {
                FatalIOErrorInFunction(dict)
                    << "korvoCoupling " << n << ": '" << k << "' not allowed:"
                    << " the coupling runs in every time step" << exit(FatalIOError);
            }
        }
        bool known = false;
        for (const char* k : knownEntries)
        {
            known = known || e.keyword() == k;
        }
        if (!known)
        {
            FatalIOErrorInFunction(dict)
                << "korvoCoupling " << n << ": unknown entry '" << e.keyword()
                << "'" << exit(FatalIOError);
        }
    }

    if (!dict.found("host"))
    {
        FatalIOErrorInFunction(dict)
            << "korvoCoupling " << n << ": entry 'host' missing (the solver's"
            << " address, e.g. \"127.0.0.1\")" << exit(FatalIOError);
    }
    {
        ITstream& is = dict.lookup("host");
        const token t(is);
        if (!t.isStringType() || t.stringToken().empty())
        {
            FatalIOErrorInFunction(dict)
                << "korvoCoupling " << n << ": host must be a name or an"
                << " address in quotes, e.g. \"127.0.0.1\"" << exit(FatalIOError);
        }
        host_ = t.stringToken();
    }

    if (!dict.found("port"))
    {
        FatalIOErrorInFunction(dict)
            << "korvoCoupling " << n << ": entry 'port' missing (the port the"
            << " solver listens on)" << exit(FatalIOError);
    }
    {
        ITstream& is = dict.lookup("port");
        const token t(is);
        if (!t.isLabel() || t.labelToken() < 1 || t.labelToken() > 65535)
        {
            FatalIOErrorInFunction(dict)
                << "korvoCoupling " << n << ": port must be a whole number"
                << " from 1 to 65535, not " << t << exit(FatalIOError);
        }
        port_ = t.labelToken();
    }

    connectTimeout_ = 10;
    if (dict.found("connectTimeout"))
    {
        ITstream& is = dict.lookup("connectTimeout");
        const token t(is);
        if (!t.isLabel() || t.labelToken() < 0 || t.labelToken() > 86400)
        {
            FatalIOErrorInFunction(dict)
                << "korvoCoupling " << n << ": connectTimeout must be whole"
                << " seconds from 0 to 86400, not " << t << exit(FatalIOError);
        }
        connectTimeout_ = t.labelToken();
    }

    if (!dict.found("patches"))
    {
        FatalIOErrorInFunction(dict)
            << "korvoCoupling " << n << ": entry 'patches' missing (the"
            << " body's patches)" << exit(FatalIOError);
    }
    patches_ = dict.get<wordRes>("patches");
    if (patches_.empty())
    {
        FatalIOErrorInFunction(dict)
            << "korvoCoupling " << n << ": patches is empty" << exit(FatalIOError);
    }
    const polyBoundaryMesh& pbm = mesh_.boundaryMesh();
    for (const wordRe& w : patches_)
    {
        if (pbm.patchSet(wordRes(1, w), false).empty())
        {
            FatalIOErrorInFunction(dict)
                << "korvoCoupling " << n << ": patches: no patch matches "
                << w << "; the mesh has " << pbm.names() << exit(FatalIOError);
        }
    }
    patchSet_ = pbm.patchSet(patches_, false);

    readModes(dict);
    readNodes(dict);
    firstPatch_ = min(patchSet_.toc());

    if (!refnode_)
    {
        if (dict.found("centreOfRotation") || dict.found("orientation"))
        {
            FatalIOErrorInFunction(dict)
                << "korvoCoupling " << n << ": centreOfRotation and orientation"
                << " are the reference node's: not allowed with referenceNode no"
                << exit(FatalIOError);
        }
    }
    else if (!dict.found("centreOfRotation"))
    {
        FatalIOErrorInFunction(dict)
            << "korvoCoupling " << n << ": entry 'centreOfRotation' missing"
            << " (the reference node's position at t = 0)" << exit(FatalIOError);
    }
    x0_ = refnode_ ? dict.get<vector>("centreOfRotation") : vector::zero;

    R0_ = dict.lookupOrDefault<tensor>("orientation", tensor::I);
    {
        const scalar err = mag((R0_ & R0_.T()) - tensor::I);
        if (err > 1e-9 || det(R0_) <= 0)
        {
            FatalIOErrorInFunction(dict)
                << "korvoCoupling " << n << ": orientation must be a rotation"
                << " matrix (orthonormal, determinant 1), not " << R0_
                << exit(FatalIOError);
        }
    }

    pName_ = dict.lookupOrDefault<word>("p", "p");
    UName_ = dict.lookupOrDefault<word>("U", "U");
    rhoName_ = dict.lookupOrDefault<word>("rho", "rhoInf");
    rhoInf_ = 1;
    if (rhoName_ == "rhoInf")
    {
        if (!dict.found("rhoInf"))
        {
            FatalIOErrorInFunction(dict)
                << "korvoCoupling " << n << ": entry 'rhoInf' missing (the"
                << " density of the incompressible flow; or give rho, the"
                << " density field)" << exit(FatalIOError);
        }
        rhoInf_ = dict.get<scalar>("rhoInf");
        if (!(rhoInf_ > 0))
        {
            FatalIOErrorInFunction(dict)
                << "korvoCoupling " << n << ": rhoInf must be positive, not "
                << rhoInf_ << exit(FatalIOError);
        }
    }
    pRef_ = dict.lookupOrDefault<scalar>("pRef", 0);

    // The protocol carries no time: both sides must take the same steps.
    const dictionary& cd = mesh_.time().controlDict();
    if (cd.lookupOrDefault<bool>("adjustTimeStep", false))
    {
        FatalIOErrorInFunction(cd)
            << "korvoCoupling " << n << ": adjustTimeStep must be off: the"
            << " coupling carries no time, so OpenFOAM and the solver must"
            << " take the same fixed time step" << exit(FatalIOError);
    }
}


void Foam::korvoBody::readState()
{
    if (headerOk() && flexible())
    {
        FatalErrorInFunction
            << "korvoCoupling " << couplingName_ << ": a flexible surface"
            << (nodal() ? " (nodes)" : " (modes)") << " starts from its first time only: restart from "
            << mesh_.time().timeName() << " is not supported" << exit(FatalError);
    }
    if (headerOk())
    {
        dictionary d(readStream(typeName));
        close();
        x_ = d.get<vector>("x");
        R_ = d.get<tensor>("R");
        steps_ = d.get<label>("steps");
        Info<< "korvoCoupling " << couplingName_ << ": restart after "
            << steps_ << " coupled steps, reference node at " << x_ << endl;
    }
}


void Foam::korvoBody::broken(const char* what) const
{
    FatalError.dontThrowExceptions();
    FatalErrorInFunction
        << "korvoCoupling " << couplingName_ << ": connection to the Korvo"
        << " solver at " << host_.c_str() << ":" << port_ << " broken while " << what
        << ": " << lastLine_.c_str() << exit(FatalError);
    ::abort();  // not reached: exit throws or ends the process
}


Foam::label Foam::korvoBody::agree(label state, const char* what)
{
    Pstream::scatter(state);
    if (state == exchangeRefused)
    {
        // Refused before any loads go: the solver sees the peer close.
        string line(lastLine_);
        Pstream::scatter(line);
        disconnect();
        FatalError.dontThrowExceptions();
        FatalErrorInFunction
            << "korvoCoupling " << couplingName_ << ": " << line.c_str()
            << exit(FatalError);
    }
    if (state == exchangeBroken)
    {
        string line(lastLine_);
        Pstream::scatter(line);
        lastLine_ = line;
        broken(what);
    }
    return state;
}


void Foam::korvoBody::connect()
{
    label state = exchangeOk;
    if (Pstream::master())
    {
        sinkGuard g(sink, this);
        int made;
        if (modal())
        {
            modal_.reset(new kvc_modal_t);
            std::memset(modal_.get(), 0, sizeof(kvc_modal_t));
            made = kvc_modal_init(modal_.get(), refnode_ ? 1 : 0, unsigned(nModes_));
        }
        else
        {
            kvc_.reset(new kvc_nodal_t);
            std::memset(kvc_.get(), 0, sizeof(kvc_nodal_t));
            made = kvc_nodal_init(kvc_.get(), refnode_ ? 1 : 0, unsigned(nNodes_),
                                  labels_.empty() ? 0 : 1, layoutFlags(), 0);
        }
        kvc_t& k = connection();
        k.timeout = int(connectTimeout_);
        k.data_and_next = 1;
        if (made != 0
         || kvc_inet_init(&k, host_.c_str(), static_cast<unsigned short>(port_)) != 0)
        {
            state = exchangeBroken;
        }
        else
        {
            kvc_keepalive(&k, 0, 0, 0);
            if ((modal() ? kvc_modal_negotiate_request(modal_.get())
                         : kvc_nodal_negotiate_request(kvc_.get())) != 0)
            {
                state = exchangeBroken;
            }
        }
    }
    state = agree(state, "connecting");
    static const char* const forms[] =
        {"no orientation", "orientation matrix", "rotation vector", "Euler angles 1-2-3"};
    Info<< "korvoCoupling " << couplingName_ << ": connected to the Korvo solver at "
        << host_.c_str() << ":" << port_ << " (";
    if (refnode_)
    {
        Info<< "reference node, " << forms[refRot_] << (flexible() ? "; " : "");
    }
    if (modal())
    {
        Info<< nModes_ << " modes";
    }
    if (nodal())
    {
        Info<< nNodes_ << " nodes, " << forms[rot_]
            << (labels_.empty() ? "" : ", labels");
    }
    Info<< ")" << endl;
}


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
    connectTimeout_(10),
    x0_(Zero),
    R0_(tensor::I),
    rhoInf_(1),
    pRef_(0),
    refnode_(true),
    nNodes_(0),
    rot_(rotNone),
    refRot_(rotMatrix),
    firstPatch_(-1),
    x_(Zero),
    R_(tensor::I),
    F_(Zero),
    M_(Zero),
    steps_(0),
    iter_(0),
    open_(false),
    ended_(false),
    timeIndex_(-1),
    tied_(false),
    nModes_(0),
    shaped_(false)
{
    // OpenFOAM loads function objects with errors turned into exceptions,
    // which it reports as warnings and runs on: a coupling that cannot be
    // made ends the run instead.
    const bool throwing = FatalError.dontThrowExceptions();
    const bool ioThrowing = FatalIOError.dontThrowExceptions();
    readDict(dict);
    x_ = x0_;
    R_ = R0_;
    readState();
    connect();
    FatalError.throwExceptions(throwing);
    FatalIOError.throwExceptions(ioThrowing);
}


Foam::korvoBody::~korvoBody()
{
    disconnect();
}


kvc_t& Foam::korvoBody::connection() const
{
    return modal_ ? modal_->kvc : kvc_->kvc;
}


kvc_rigid_t& Foam::korvoBody::rigid() const
{
    return modal_ ? modal_->kvcr : kvc_->kvcr;
}


int Foam::korvoBody::getMotion()
{
    return modal_ ? kvc_modal_get_motion(modal_.get()) : kvc_nodal_get_motion(kvc_.get());
}


int Foam::korvoBody::putForces(bool last)
{
    return modal_ ? kvc_modal_put_forces(modal_.get(), last ? 1 : 0)
                  : kvc_nodal_put_forces(kvc_.get(), last ? 1 : 0);
}


void Foam::korvoBody::disconnect()
{
    sinkGuard g(sink, this);
    if (kvc_)
    {
        kvc_nodal_destroy(kvc_.get());
        kvc_.reset();
    }
    if (modal_)
    {
        kvc_modal_destroy(modal_.get());
        modal_.reset();
    }
}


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
    label state = exchangeOk;
    if (Pstream::master())
    {
        kvc_rigid_t& r = rigid();
        if (refnode_)
        {
            double* d = r.r_ptr.double_r_ptr;
            for (direction i = 0; i < 3; ++i)
            {
                d[r.r_d_f + i] = F_[i];
                d[r.r_d_m + i] = M_[i];
            }
            if (r.r_d_label >= 0)
            {
                r.r_ptr.uint32_t_r_ptr[r.r_d_label] = r.r_ptr.uint32_t_r_ptr[r.r_k_label];
            }
        }
        writeNodeLoads();
        writeModalLoads();
        sinkGuard g(sink, this);
        if (putForces(last) != 0)
        {
            state = exchangeBroken;
        }
    }
    state = agree(state, "sending the loads");
    Info<< "korvoCoupling " << couplingName_ << ": step " << steps_
        << " iteration " << iter_ << (last ? " (step end)" : "")
        << ": force " << F_ << " moment " << M_;
    if (nodal())
    {
        Info<< " (" << nNodes_ << " nodes: force " << sum(Fn_) << ")";
    }
    if (modal())
    {
        Info<< " (" << nModes_ << " modes: q " << q_ << ", p " << pm_ << ")";
    }
    Info<< endl;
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

    label state = exchangeOk;
    FixedList<scalar, 12> pose(Zero);
    List<scalar> poses(12*nNodes_, Zero);
    List<scalar> q(q_);
    if (Pstream::master())
    {
        sinkGuard g(sink, this);
        if (getMotion() != 0)
        {
            state = connection().cmd == ES_ABORT ? exchangeEnded : exchangeBroken;
        }
        else if (connection().cmd == ES_GOTO_NEXT_STEP)
        {
            // No data: the poses stay.
            for (direction i = 0; i < 3; ++i) pose[i] = x_[i];
            for (direction i = 0; i < 9; ++i) pose[3 + i] = R_[i];
            forAll(xn_, k)
            {
                for (direction i = 0; i < 3; ++i) poses[12*k + i] = xn_[k][i];
                for (direction i = 0; i < 9; ++i) poses[12*k + 3 + i] = Rn_[k][i];
            }
        }
        else
        {
            readPose(pose);
            if (nodal())
            {
                readNodePoses(poses);
            }
            readModalCoordinates(q);
            const std::string wrong = labelMismatch();
            if (!wrong.empty())
            {
                lastLine_ = wrong;
                state = exchangeRefused;
            }
        }
    }
    state = agree(state, "waiting for the pose");
    if (state == exchangeEnded)
    {
        Info<< "korvoCoupling " << couplingName_ << ": the solver ended the run"
            << " (ES_ABORT) after " << steps_ << " steps: time "
            << mesh_.time().timeName() << " is the last" << endl;
        ended_ = true;
        open_ = false;
        disconnect();
        const_cast<Time&>(mesh_.time()).writeAndEnd();
        return;
    }
    Pstream::scatter(pose);
    for (direction i = 0; i < 3; ++i) x_[i] = pose[i];
    for (direction i = 0; i < 9; ++i) R_[i] = pose[3 + i];
    if (nodal())
    {
        Pstream::scatter(poses);
        forAll(xn_, k)
        {
            for (direction i = 0; i < 3; ++i) xn_[k][i] = poses[12*k + i];
            for (direction i = 0; i < 9; ++i) Rn_[k][i] = poses[12*k + 3 + i];
        }
        if (!tied_)
        {
            makeTies(x_, R_);
        }
    }
    if (modal())
    {
        Pstream::scatter(q);
        q_ = q;
        if (!shaped_)
        {
            makeShapes();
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


bool Foam::korvoBody::writeData(Ostream& os) const
{
    os.writeEntry("x", x_);
    os.writeEntry("R", R_);
    // Written in a time step whose loads are still owed: the function
    // object closes the step after the write, so it counts as closed.
    os.writeEntry("steps", steps_ + (open_ ? 1 : 0));
    return os.good();
}
