/*---------------------------------------------------------------------------*\
    korvoConnection: the master's record, the exchanges every rank takes
    part in, the record's poses and loads (see korvoConnection.H).
\*---------------------------------------------------------------------------*/

#include "korvoConnection.H"
#include "Pstream.H"
#include "error.H"

#include "kvc.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

const Foam::scalar Foam::korvoConnection::orthonormalTol = 1e-6;

namespace
{

using Foam::scalar;
using Foam::tensor;
using Foam::korvoConnection;

// Sends the library's lines of the calling thread to the connection's sink
// for the lifetime of the guard (a case may hold several bodies: each takes
// the lines of its own calls).
struct sinkGuard
{
    sinkGuard(kvc_sink_fn fn, void* ctx) { kvc_set_sink(fn, ctx); }
    ~sinkGuard() { kvc_set_sink(nullptr, nullptr); }
};

// The orientation in the record's form f from its values v (the kit's
// converters; their matrices column by column, as on the wire).
tensor orientation(korvoConnection::rotationForm f, const double* v)
{
    double m[9];
    switch (f)
    {
        case korvoConnection::rotMatrix:
            std::copy(v, v + 9, m);
            break;
        case korvoConnection::rotVector:
            kvc_rot_theta_to_mat(v, m);
            break;
        case korvoConnection::rotEuler123:
            kvc_rot_euler123_to_mat(v, m);
            break;
        case korvoConnection::rotNone:
            return tensor::I;
    }
    // Column by column in the record, row by row in a tensor.
    return tensor(m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]);
}

// Values as "(a b c)".
std::string valuesText(const double* v, int n)
{
    std::ostringstream os;
    os.precision(9);
    os << "(";
    for (int i = 0; i < n; ++i)
    {
        os << (i ? " " : "") << v[i];
    }
    os << ")";
    return os.str();
}

// What is wrong with a pose of the record (position x, orientation values v
// in form f), or "" for a sound one: NaN or infinite values, a matrix that
// is not a rotation.
std::string poseFault(const double* x, korvoConnection::rotationForm f, const double* v)
{
    for (int i = 0; i < 3; ++i)
    {
        if (!std::isfinite(x[i]))
        {
            return "its position " + valuesText(x, 3) + " is not finite";
        }
    }
    const int nv = f == korvoConnection::rotMatrix ? 9 : f == korvoConnection::rotNone ? 0 : 3;
    for (int i = 0; i < nv; ++i)
    {
        if (!std::isfinite(v[i]))
        {
            return "its orientation " + valuesText(v, nv) + " is not finite";
        }
    }
    if (f != korvoConnection::rotMatrix)
    {
        return std::string();
    }
    const tensor R(orientation(f, v));
    const tensor E((R & R.T()) - tensor::I);
    scalar err = 0;
    for (Foam::direction i = 0; i < 9; ++i)
    {
        err = std::max(err, std::fabs(E[i]));
    }
    std::ostringstream os;
    if (err > korvoConnection::orthonormalTol)
    {
        os << "its orientation matrix " << valuesText(v, 9) << " (column by column) is not"
           << " orthonormal: R R^T - I reaches " << err << " (at most "
           << korvoConnection::orthonormalTol << ")";
    }
    else if (det(R) < 0)
    {
        os << "its orientation matrix " << valuesText(v, 9) << " (column by column) is a"
           << " mirror (determinant " << det(R) << "), not a rotation";
    }
    return os.str();
}

const unsigned nodeCode[] = {KVC_ROT_NONE, KVC_ROT_MAT, KVC_ROT_THETA, KVC_ROT_EULER_123};
const unsigned refCode[] =
    {0, KVC_REF_NODE_ROT_MAT, KVC_REF_NODE_ROT_THETA, KVC_REF_NODE_ROT_EULER_123};

enum state
{
    stateOk = 0,
    stateNoData = 1,
    stateEnded = 2,
    stateBroken = 3,
    stateRefused = 4
};

} // End anonymous namespace


// * * * * * * * * * * * * * * * * Constructors  * * * * * * * * * * * * * * //

Foam::korvoConnection::korvoConnection
(
    const word& name,
    const string& host,
    const label port,
    const label timeout,
    const layout& l
)
:
    name_(name),
    host_(host),
    port_(port),
    timeout_(timeout),
    layout_(l)
{}


Foam::korvoConnection::~korvoConnection()
{
    close();
}


// * * * * * * * * * * * * * * * Member Functions  * * * * * * * * * * * * * //

void Foam::korvoConnection::sink(void* ctx, int stream, const char* text)
{
    // Only the log: a failed call's message is kvc_last_error's.
    const korvoConnection& c = *static_cast<const korvoConnection*>(ctx);
    std::string line(text);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
    {
        line.pop_back();
    }
    (void)stream;
    Info<< "korvoCoupling " << c.name_ << ": " << line.c_str() << endl;
}


void Foam::korvoConnection::failed()
{
    lastLine_ = kvc_last_error();
}


unsigned Foam::korvoConnection::layoutFlags() const
{
    return nodeCode[layout_.rot] | (layout_.refnode ? refCode[layout_.refRot] : 0u);
}


kvc_t& Foam::korvoConnection::record()
{
    return modal_.valid() ? modal_->kvc : kvc_->kvc;
}


const kvc_rigid_t& Foam::korvoConnection::rigid() const
{
    return modal_.valid() ? modal_->kvcr : kvc_->kvcr;
}


kvc_rigid_t& Foam::korvoConnection::rigid()
{
    return modal_.valid() ? modal_->kvcr : kvc_->kvcr;
}


void Foam::korvoConnection::close()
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


void Foam::korvoConnection::broken(const char* what) const
{
    FatalError.dontThrowExceptions();
    FatalErrorInFunction
        << "korvoCoupling " << name_ << ": connection to the Korvo"
        << " solver at " << host_.c_str() << ":" << port_ << " broken while " << what
        << ": " << lastLine_.c_str() << exit(FatalError);
    ::abort();  // not reached: exit throws or ends the process
}


void Foam::korvoConnection::refuse(const std::string& line)
{
    // Refused before any loads go: the solver sees the peer close.
    close();
    FatalError.dontThrowExceptions();
    FatalErrorInFunction
        << "korvoCoupling " << name_ << ": " << line.c_str()
        << exit(FatalError);
    ::abort();  // not reached: exit throws or ends the process
}


Foam::label Foam::korvoConnection::agree(label state, const char* what)
{
    Pstream::scatter(state);
    if (state == stateRefused || state == stateBroken)
    {
        string line(lastLine_);
        Pstream::scatter(line);
        lastLine_ = line;
        if (state == stateRefused)
        {
            refuse(line);
        }
        broken(what);
    }
    return state;
}


void Foam::korvoConnection::connect()
{
    label state = stateOk;
    if (Pstream::master())
    {
        sinkGuard g(sink, this);
        int made;
        if (layout_.nModes)
        {
            // Its reference node's orientation is a matrix: the only form.
            modal_.reset(new kvc_modal_t);
            std::memset(modal_.get(), 0, sizeof(kvc_modal_t));
            made = kvc_modal_init(modal_.get(), layout_.refnode ? 1 : 0, unsigned(layout_.nModes));
        }
        else
        {
            kvc_.reset(new kvc_nodal_t);
            std::memset(kvc_.get(), 0, sizeof(kvc_nodal_t));
            made = kvc_nodal_init(kvc_.get(), layout_.refnode ? 1 : 0, unsigned(layout_.nNodes),
                                  layout_.labels.empty() ? 0 : 1, layoutFlags(), 0);
        }
        kvc_t& k = record();
        k.timeout = int(timeout_);
        k.data_and_next = 1;
        if
        (
            made != 0
         || kvc_inet_init(&k, host_.c_str(), static_cast<unsigned short>(port_)) != 0
        )
        {
            failed();
            state = stateBroken;
        }
        else
        {
            kvc_keepalive(&k, 0, 0, 0);
            if
            (
                (layout_.nModes ? kvc_modal_negotiate_request(modal_.get())
                                : kvc_nodal_negotiate_request(kvc_.get())) != 0
            )
            {
                failed();
                state = stateBroken;
            }
        }
    }
    agree(state, "connecting");
    static const char* const forms[] =
        {"no orientation", "orientation matrix", "rotation vector", "Euler angles 1-2-3"};
    Info<< "korvoCoupling " << name_ << ": connected to the Korvo solver at "
        << host_.c_str() << ":" << port_ << " (";
    if (layout_.refnode)
    {
        Info<< "reference node, " << forms[layout_.refRot]
            << (layout_.nNodes || layout_.nModes ? "; " : "");
    }
    if (layout_.nModes)
    {
        Info<< layout_.nModes << " modes";
    }
    if (layout_.nNodes)
    {
        Info<< layout_.nNodes << " nodes, " << forms[layout_.rot]
            << (layout_.labels.empty() ? "" : ", labels");
    }
    Info<< ")" << endl;
}


std::string Foam::korvoConnection::labelMismatch() const
{
    const List<uint32_t>& labels = layout_.labels;
    forAll(labels, i)
    {
        if (kvc_->n_k_labels[i] != labels[i])
        {
            std::ostringstream os;
            os << "the solver's node " << i << " has label " << kvc_->n_k_labels[i]
               << ", the dictionary's nodes list " << labels[i]
               << " there: the nodes do not match, the coupling is refused";
            return os.str();
        }
    }
    return std::string();
}


std::string Foam::korvoConnection::poseFault(const std::string& where) const
{
    std::string what;
    std::ostringstream who;
    if (layout_.refnode)
    {
        const kvc_rigid_t& r = rigid();
        const double* d = r.r_ptr.double_r_ptr;
        const rotationForm f = layout_.refRot;
        const int at = f == rotMatrix ? r.r_k_r : f == rotVector ? r.r_k_theta : r.r_k_euler_123;
        what = ::poseFault(d + r.r_k_x, f, d + at);
        who << "the solver's reference node";
    }
    for (label i = 0; what.empty() && i < layout_.nModes; ++i)
    {
        const double q = modal_->m[i];
        const double qp = modal_->m[layout_.nModes + i];
        if (!std::isfinite(q) || !std::isfinite(qp))
        {
            std::ostringstream os;
            os << "its coordinate " << q << " or rate " << qp << " is not finite";
            what = os.str();
            who.str("");
            who << "the solver's mode " << i;
        }
    }
    const rotationForm f = layout_.rot;
    for (label i = 0; what.empty() && i < layout_.nNodes; ++i)
    {
        const kvc_nodal_t& k = *kvc_;
        const double* v =
            f == rotMatrix ? k.n_k_r + 9*i
          : f == rotVector ? k.n_k_theta + 3*i
          : f == rotEuler123 ? k.n_k_euler_123 + 3*i : nullptr;
        what = ::poseFault(k.n_k_x + 3*i, f, v);
        if (!what.empty())
        {
            who.str("");
            who << "the solver's node " << i;
            if (k.n_k_labels)
            {
                who << " (label " << k.n_k_labels[i] << ")";
            }
        }
    }
    if (what.empty())
    {
        return what;
    }
    return where + ": " + who.str() + ": " + what + ": the pose is refused before the mesh moves";
}


void Foam::korvoConnection::readPoses(poses& p) const
{
    if (layout_.refnode)
    {
        const kvc_rigid_t& r = rigid();
        const double* d = r.r_ptr.double_r_ptr;
        const rotationForm f = layout_.refRot;
        const int at = f == rotMatrix ? r.r_k_r : f == rotVector ? r.r_k_theta : r.r_k_euler_123;
        p.x = vector(d[r.r_k_x], d[r.r_k_x + 1], d[r.r_k_x + 2]);
        p.R = orientation(f, d + at);
        p.xp = vector(d[r.r_k_xp], d[r.r_k_xp + 1], d[r.r_k_xp + 2]);
        p.omega = vector(d[r.r_k_omega], d[r.r_k_omega + 1], d[r.r_k_omega + 2]);
    }
    for (label i = 0; i < layout_.nModes; ++i)
    {
        p.q[i] = modal_->m[i];
        p.qp[i] = modal_->m[layout_.nModes + i];
    }
    if (!layout_.nNodes)
    {
        return;
    }
    const kvc_nodal_t& k = *kvc_;
    const rotationForm f = layout_.rot;
    for (label i = 0; i < layout_.nNodes; ++i)
    {
        const double* v =
            f == rotMatrix ? k.n_k_r + 9*i
          : f == rotVector ? k.n_k_theta + 3*i
          : f == rotEuler123 ? k.n_k_euler_123 + 3*i : nullptr;
        p.xn[i] = vector(k.n_k_x[3*i], k.n_k_x[3*i + 1], k.n_k_x[3*i + 2]);
        p.Rn[i] = orientation(f, v);
    }
}


Foam::korvoConnection::outcome Foam::korvoConnection::receive
(
    const std::string& where,
    poses& p
)
{
    p.xn.setSize(layout_.nNodes, Zero);
    p.Rn.setSize(layout_.nNodes, tensor::I);
    p.q.setSize(layout_.nModes, Zero);
    p.qp.setSize(layout_.nModes, Zero);
    label state = stateOk;
    if (Pstream::master())
    {
        sinkGuard g(sink, this);
        const int got = layout_.nModes ? kvc_modal_get_motion(modal_.get())
                                       : kvc_nodal_get_motion(kvc_.get());
        if (got != 0)
        {
            failed();
            state = record().cmd == ES_ABORT ? stateEnded : stateBroken;
        }
        else if (record().cmd == ES_GOTO_NEXT_STEP)
        {
            state = stateNoData;
        }
        else
        {
            // Checked before anything is computed from them: a NaN or an
            // infinity would trap in the orientation's conversion already.
            std::string wrong = labelMismatch();
            if (wrong.empty())
            {
                wrong = poseFault(where);
            }
            if (!wrong.empty())
            {
                lastLine_ = wrong;
                state = stateRefused;
            }
            else
            {
                readPoses(p);
            }
        }
    }
    state = agree(state, "waiting for the pose");
    if (state == stateEnded)
    {
        close();
        return gotEnd;
    }
    if (state == stateNoData)
    {
        return gotNoData;
    }
    Pstream::scatter(p.x);
    Pstream::scatter(p.R);
    Pstream::scatter(p.xp);
    Pstream::scatter(p.omega);
    if (layout_.nNodes)
    {
        Pstream::scatter(p.xn);
        Pstream::scatter(p.Rn);
    }
    if (layout_.nModes)
    {
        Pstream::scatter(p.q);
        Pstream::scatter(p.qp);
    }
    return gotPoses;
}


void Foam::korvoConnection::send
(
    const vector& F,
    const vector& M,
    const UList<vector>& Fn,
    const UList<vector>& Mn,
    const bool last,
    const UList<scalar>& p
)
{
    label state = stateOk;
    if (Pstream::master())
    {
        kvc_rigid_t& r = rigid();
        if (layout_.refnode)
        {
            double* d = r.r_ptr.double_r_ptr;
            for (direction i = 0; i < 3; ++i)
            {
                d[r.r_d_f + i] = F[i];
                d[r.r_d_m + i] = M[i];
            }
            if (r.r_d_label >= 0)
            {
                r.r_ptr.uint32_t_r_ptr[r.r_d_label] = r.r_ptr.uint32_t_r_ptr[r.r_k_label];
            }
        }
        for (label i = 0; i < layout_.nModes; ++i)
        {
            modal_->m[2*layout_.nModes + i] = i < p.size() ? p[i] : 0;
        }
        for (label i = 0; i < layout_.nNodes; ++i)
        {
            kvc_nodal_t& k = *kvc_;
            for (direction j = 0; j < 3; ++j)
            {
                k.n_d_f[3*i + j] = Fn[i][j];
                if (k.n_d_m)
                {
                    k.n_d_m[3*i + j] = Mn[i][j];
                }
            }
            if (k.n_d_labels)
            {
                k.n_d_labels[i] = k.n_k_labels[i];
            }
        }
        sinkGuard g(sink, this);
        const int sent = layout_.nModes ? kvc_modal_put_forces(modal_.get(), last ? 1 : 0)
                                        : kvc_nodal_put_forces(kvc_.get(), last ? 1 : 0);
        if (sent != 0)
        {
            failed();
            state = stateBroken;
        }
    }
    agree(state, "sending the loads");
}


// ************************************************************************* //
