/*---------------------------------------------------------------------------*\
    korvoBody, its structural nodes: the layout entries of the dictionary,
    the nodes' poses in every orientation form of the record, the ties of
    the surface to the nodes and the nodes' share of the loads (see
    korvoBody.H for the rule they follow).
\*---------------------------------------------------------------------------*/

#include "korvoBody.H"
#include "korvoSurfaceForces.H"
#include "Pstream.H"
#include "volFields.H"

#include "kvc.h"

#include "syncTools.H"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <unordered_set>

namespace
{

using Foam::scalar;
using Foam::tensor;
using Foam::korvoBody;

// The orientation in the record's form f from its values v.
tensor orientation(korvoBody::rotationForm f, const double* v)
{
    switch (f)
    {
        case korvoBody::rotMatrix:
            // Column by column in the record, row by row in a tensor.
            return tensor(v[0], v[3], v[6], v[1], v[4], v[7], v[2], v[5], v[8]);
        case korvoBody::rotVector:
        {
            // R = exp([theta]x) = I + a [theta]x + b [theta]x^2.
            const scalar t2 = v[0]*v[0] + v[1]*v[1] + v[2]*v[2];
            const scalar t = std::sqrt(t2);
            const scalar a = t < 1e-4 ? 1 - t2/6 : std::sin(t)/t;
            const scalar b = t < 1e-4 ? 0.5 - t2/24 : (1 - std::cos(t))/t2;
            const tensor W(0, -v[2], v[1], v[2], 0, -v[0], -v[1], v[0], 0);
            return tensor::I + a*W + b*(W & W);
        }
        case korvoBody::rotEuler123:
        {
            // R = R1(a1) R2(a2) R3(a3): about x, the new y, the newest z.
            const scalar c1 = std::cos(v[0]), s1 = std::sin(v[0]);
            const scalar c2 = std::cos(v[1]), s2 = std::sin(v[1]);
            const scalar c3 = std::cos(v[2]), s3 = std::sin(v[2]);
            const tensor R1(1, 0, 0, 0, c1, -s1, 0, s1, c1);
            const tensor R2(c2, 0, s2, 0, 1, 0, -s2, 0, c2);
            const tensor R3(c3, -s3, 0, s3, c3, 0, 0, 0, 1);
            return R1 & R2 & R3;
        }
        case korvoBody::rotNone:
        break;
    }
    return tensor::I;
}

// The form an entry names; -1 for a name that is none of them.
int formOf(const Foam::word& w, bool noneAllowed)
{
    if (w == "matrix") return korvoBody::rotMatrix;
    if (w == "vector") return korvoBody::rotVector;
    if (w == "euler123") return korvoBody::rotEuler123;
    if (w == "none" && noneAllowed) return korvoBody::rotNone;
    return -1;
}

// The orientation matrix of a pose may differ from orthonormal by this
// much in any component of R R^T - I: round-off of a double-precision
// solver, well short of anything that deforms the mesh.
const scalar orthonormalTol = 1e-6;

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
std::string poseFault(const double* x, korvoBody::rotationForm f, const double* v)
{
    for (int i = 0; i < 3; ++i)
    {
        if (!std::isfinite(x[i]))
        {
            return "its position " + valuesText(x, 3) + " is not finite";
        }
    }
    const int nv = f == korvoBody::rotMatrix ? 9 : f == korvoBody::rotNone ? 0 : 3;
    for (int i = 0; i < nv; ++i)
    {
        if (!std::isfinite(v[i]))
        {
            return "its orientation " + valuesText(v, nv) + " is not finite";
        }
    }
    if (f != korvoBody::rotMatrix)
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
    if (err > orthonormalTol)
    {
        os << "its orientation matrix " << valuesText(v, 9) << " (column by column) is not"
           << " orthonormal: R R^T - I reaches " << err << " (at most " << orthonormalTol
           << ")";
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

} // End anonymous namespace


void Foam::korvoBody::readNodes(const dictionary& dict)
{
    const word& n = couplingName_;

    nNodes_ = 0;
    labels_.clear();
    if (dict.found("nodes"))
    {
        ITstream& is = dict.lookup("nodes");
        if (is.size() == 1)
        {
            const token t(is);
            if (!t.isLabel() || t.labelToken() < 1)
            {
                FatalIOErrorInFunction(dict)
                    << "korvoCoupling " << n << ": nodes must be the count of the"
                    << " solver's nodes (1 or more) or the list of their labels,"
                    << " not " << t << exit(FatalIOError);
            }
            nNodes_ = t.labelToken();
        }
        else
        {
            // Labels run to 4294967295, past OpenFOAM's label: a number
            // that does not fit one comes as a scalar token.
            label at = 0;
            if (is.size() > 2 && is[0].isLabel() && is[1].isPunctuation()
             && is[1].pToken() == token::BEGIN_LIST)
            {
                at = 1;     // the count of OpenFOAM's list form, N(...)
            }
            const label last = is.size() - 1;
            if
            (
                !is[at].isPunctuation() || is[at].pToken() != token::BEGIN_LIST
             || !is[last].isPunctuation() || is[last].pToken() != token::END_LIST
            )
            {
                FatalIOErrorInFunction(dict)
                    << "korvoCoupling " << n << ": nodes must be the count of the"
                    << " solver's nodes (1 or more) or the list of their labels,"
                    << " not " << is << exit(FatalIOError);
            }
            std::vector<uint32_t> labels;
            std::unordered_set<uint32_t> seen;
            for (label i = at + 1; i < last; ++i)
            {
                const token& t = is[i];
                const double v = t.isLabel() ? double(t.labelToken())
                               : t.isNumber() ? double(t.number()) : -0.5;
                if (!t.isNumber() || v != std::floor(v) || v < 0 || v > 4294967295.0)
                {
                    FatalIOErrorInFunction(dict)
                        << "korvoCoupling " << n << ": node label " << t
                        << " out of range (0 to 4294967295)" << exit(FatalIOError);
                }
                const uint32_t l = static_cast<uint32_t>(v);
                if (!seen.insert(l).second)
                {
                    FatalIOErrorInFunction(dict)
                        << "korvoCoupling " << n << ": node label " << l
                        << " listed twice in nodes" << exit(FatalIOError);
                }
                labels.push_back(l);
            }
            if (labels.empty())
            {
                FatalIOErrorInFunction(dict)
                    << "korvoCoupling " << n << ": nodes is an empty list"
                    << exit(FatalIOError);
            }
            if (at == 1 && is[0].labelToken() != label(labels.size()))
            {
                FatalIOErrorInFunction(dict)
                    << "korvoCoupling " << n << ": nodes says " << is[0].labelToken()
                    << " labels and lists " << labels.size() << exit(FatalIOError);
            }
            labels_ = labels;
            nNodes_ = label(labels_.size());
        }
    }

    rot_ = rotNone;
    if (dict.found("rotation"))
    {
        const word w(dict.get<word>("rotation"));
        const int f = formOf(w, true);
        if (!nodal() || f < 0)
        {
            FatalIOErrorInFunction(dict)
                << "korvoCoupling " << n << ": rotation "
                << (nodal() ? "must be matrix, vector, euler123 or none, not " + w
                            : string("is the nodes' orientation: it needs nodes")).c_str()
                << exit(FatalIOError);
        }
        rot_ = rotationForm(f);
    }
    else if (nodal())
    {
        rot_ = rotMatrix;
    }

    refnode_ = dict.lookupOrDefault<bool>("referenceNode", !nodal());
    if (!refnode_ && !nodal())
    {
        FatalIOErrorInFunction(dict)
            << "korvoCoupling " << n << ": referenceNode no needs nodes (a body"
            << " without nodes moves with the reference node)" << exit(FatalIOError);
    }

    refRot_ = rot_ == rotNone ? rotMatrix : rot_;
    if (dict.found("referenceRotation"))
    {
        const word w(dict.get<word>("referenceRotation"));
        const int f = formOf(w, false);
        if (!refnode_ || f < 0)
        {
            FatalIOErrorInFunction(dict)
                << "korvoCoupling " << n << ": referenceRotation "
                << (refnode_ ? "must be matrix, vector or euler123, not " + w
                             : string("needs the reference node (referenceNode yes)")).c_str()
                << exit(FatalIOError);
        }
        refRot_ = rotationForm(f);
    }

    // The kit exchanges each direction's node block in one piece whose size
    // is a 32-bit count of bytes.
    if (nodal())
    {
        const unsigned long long perNode =
            8ull*(rot_ == rotNone ? 6 : rot_ == rotMatrix ? 18 : 12) + (labels_.empty() ? 0 : 4);
        const unsigned long long most = (4294967295ull - 4)/perNode;
        if (static_cast<unsigned long long>(nNodes_) > most)
        {
            FatalIOErrorInFunction(dict)
                << "korvoCoupling " << n << ": nodes " << nNodes_ << " is more than"
                << " the kit exchanges in one block with this layout (at most "
                << label(most) << " nodes)" << exit(FatalIOError);
        }
    }

    xn_.setSize(nNodes_, vector::zero);
    Rn_.setSize(nNodes_, tensor::I);
    Fn_.setSize(nNodes_, vector::zero);
    Mn_.setSize(nNodes_, vector::zero);
    const label nPatches = mesh_.boundaryMesh().size();
    pointTies_.assign(nPatches, {});
    faceTies_.assign(nPatches, {});
    p0_.assign(nPatches, vectorField());
}


unsigned Foam::korvoBody::layoutFlags() const
{
    return nodeCode[rot_] | (refnode_ ? refCode[refRot_] : 0u);
}


void Foam::korvoBody::readPose(FixedList<scalar, 12>& pose) const
{
    vector x(Zero);
    tensor R(tensor::I);
    if (refnode_)
    {
        const kvc_rigid_t& r = kvc_->kvcr;
        const double* d = r.r_ptr.double_r_ptr;
        x = vector(d[r.r_k_x], d[r.r_k_x + 1], d[r.r_k_x + 2]);
        const int at = refRot_ == rotMatrix ? r.r_k_r
                     : refRot_ == rotVector ? r.r_k_theta : r.r_k_euler_123;
        R = orientation(refRot_, d + at);
    }
    for (direction i = 0; i < 3; ++i) pose[i] = x[i];
    for (direction i = 0; i < 9; ++i) pose[3 + i] = R[i];
}


void Foam::korvoBody::readNodePoses(List<scalar>& poses) const
{
    const kvc_nodal_t& k = *kvc_;
    for (label i = 0; i < nNodes_; ++i)
    {
        const double* v =
            rot_ == rotMatrix ? k.n_k_r + 9*i
          : rot_ == rotVector ? k.n_k_theta + 3*i
          : rot_ == rotEuler123 ? k.n_k_euler_123 + 3*i : nullptr;
        const tensor R(orientation(rot_, v));
        for (direction j = 0; j < 3; ++j) poses[12*i + j] = k.n_k_x[3*i + j];
        for (direction j = 0; j < 9; ++j) poses[12*i + 3 + j] = R[j];
    }
}


std::string Foam::korvoBody::labelMismatch() const
{
    if (labels_.empty())
    {
        return std::string();
    }
    for (label i = 0; i < nNodes_; ++i)
    {
        if (kvc_->n_k_labels[i] != labels_[i])
        {
            std::ostringstream os;
            os << "the solver's node " << i << " has label " << kvc_->n_k_labels[i]
               << ", the dictionary's nodes list " << labels_[i]
               << " there: the nodes do not match, the coupling is refused";
            return os.str();
        }
    }
    return std::string();
}


std::string Foam::korvoBody::poseFault(label iter) const
{
    std::string what;
    std::ostringstream who;
    if (refnode_)
    {
        const kvc_rigid_t& r = kvc_->kvcr;
        const double* d = r.r_ptr.double_r_ptr;
        const int at = refRot_ == rotMatrix ? r.r_k_r
                     : refRot_ == rotVector ? r.r_k_theta : r.r_k_euler_123;
        what = ::poseFault(d + r.r_k_x, refRot_, d + at);
        who << "the solver's reference node";
    }
    for (label i = 0; what.empty() && i < nNodes_; ++i)
    {
        const kvc_nodal_t& k = *kvc_;
        const double* v =
            rot_ == rotMatrix ? k.n_k_r + 9*i
          : rot_ == rotVector ? k.n_k_theta + 3*i
          : rot_ == rotEuler123 ? k.n_k_euler_123 + 3*i : nullptr;
        what = ::poseFault(k.n_k_x + 3*i, rot_, v);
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
    std::ostringstream os;
    os << "step " << steps_ << " iteration " << iter << ": " << who.str() << ": " << what
       << ": the pose is refused before the mesh moves";
    return os.str();
}


void Foam::korvoBody::makeTies(const vector& xRef1, const tensor& RRef1)
{
    // The nodes' poses at t = 0.
    List<vector> x0(xn_);
    List<tensor> R0(Rn_);
    if (refnode_)
    {
        const tensor Q(R0_ & RRef1.T());
        forAll(x0, k)
        {
            x0[k] = x0_ + (Q & (xn_[k] - xRef1));
            R0[k] = Q & Rn_[k];
        }
    }

    const label n = nNodes_;

    // "One point" at the scale of the surface and the nodes together (all
    // nodes at one point are coincident, the surface still spans).
    boundBox bb(x0, false);
    for (const label patchi : patchSet_)
    {
        const polyPatch& pp = mesh_.boundaryMesh()[patchi];
        bb.add(pointField(mesh_.points(), pp.meshPoints()));
    }
    bb.reduce();
    {
        const scalar tol = 1e-9*bb.mag();
        labelList byX(identity(n));
        std::sort(byX.begin(), byX.end(),
            [&](label a, label b) { return x0[a].x() < x0[b].x() || (x0[a].x() == x0[b].x() && a < b); });
        for (label i = 0; i < n; ++i)
        {
            for (label j = i + 1; j < n && x0[byX[j]].x() - x0[byX[i]].x() <= tol; ++j)
            {
                const label a = std::min(byX[i], byX[j]);
                const label b = std::max(byX[i], byX[j]);
                if (mag(x0[a] - x0[b]) <= tol)
                {
                    std::ostringstream os;
                    os << "nodes " << a << " and " << b;
                    if (!labels_.empty())
                    {
                        os << " (labels " << labels_[a] << " and " << labels_[b] << ")";
                    }
                    os << " are at one point, (" << x0[a].x() << " " << x0[a].y() << " "
                       << x0[a].z() << "), at the first exchange: the surface is tied to"
                       << " nodes at distinct places, the coupling is refused";
                    refuse(os.str());
                }
            }
        }
    }

    std::vector<label> order(n);
    std::vector<scalar> dist(n);
    auto tieOf = [&](const point& p)
    {
        tie t;
        for (label k = 0; k < n; ++k)
        {
            order[k] = k;
            dist[k] = mag(p - x0[k]);
        }
        const label m = std::min<label>(n, 4);
        std::partial_sort(order.begin(), order.begin() + m, order.end(),
            [&](label a, label b) { return dist[a] < dist[b] || (dist[a] == dist[b] && a < b); });
        const label used = std::min<label>(n, 3);
        // Weight 1 at a node, and beyond three nodes zero at the fourth
        // nearest: continuous as the nearest three change.
        const scalar far = n > 3 ? dist[order[3]] : 0;
        scalar sum = 0;
        for (label j = 0; j < 3; ++j)
        {
            t.node[j] = j < used ? order[j] : order[0];
            t.w[j] = 0;
            if (j >= used) continue;
            const scalar d = dist[order[j]];
            t.w[j] = n > 3 ? sqr((far - d)/(far*d + VSMALL)) : 1/(sqr(d) + VSMALL);
            sum += t.w[j];
        }
        if (dist[order[0]] <= SMALL*(far + dist[order[used - 1]]) || !(sum > 0))
        {
            // At a node (or all three as far as the fourth): the nearest.
            t.w[0] = 1; t.w[1] = 0; t.w[2] = 0;
            sum = 1;
        }
        for (label j = 0; j < 3; ++j)
        {
            t.w[j] /= sum;
            t.d[j] = R0[t.node[j]].T() & (p - x0[t.node[j]]);
        }
        return t;
    };

    // What the log reports: the surface's points (each once, over all
    // ranks) and face centres tied, the farthest link.
    const bitSet master(syncTools::getMasterPoints(mesh_));
    bitSet counted(mesh_.nPoints());
    label nPoints = 0;
    label nFaces = 0;
    scalar far = 0;
    auto farthest = [&](const point& p, const tie& t)
    {
        for (label j = 0; j < 3; ++j)
        {
            if (t.w[j] > 0)
            {
                far = max(far, mag(p - x0[t.node[j]]));
            }
        }
    };
    for (const label patchi : patchSet_)
    {
        const polyPatch& pp = mesh_.boundaryMesh()[patchi];
        p0_[patchi] = pointField(mesh_.points(), pp.meshPoints());
        std::vector<tie>& pt = pointTies_[patchi];
        pt.clear();
        forAll(p0_[patchi], i)
        {
            pt.push_back(tieOf(p0_[patchi][i]));
            farthest(p0_[patchi][i], pt.back());
            const label mp = pp.meshPoints()[i];
            if (master.test(mp) && counted.set(mp))
            {
                ++nPoints;
            }
        }
        std::vector<tie>& ft = faceTies_[patchi];
        ft.clear();
        for (const point& c : pp.faceCentres())
        {
            ft.push_back(tieOf(c));
            farthest(c, ft.back());
        }
        nFaces += pp.size();
    }
    reduce(nPoints, sumOp<label>());
    reduce(nFaces, sumOp<label>());
    reduce(far, maxOp<scalar>());
    x0n_ = x0;
    R0n_ = R0;
    Info<< "korvoCoupling " << couplingName_ << ": tied " << nPoints << " surface points and "
        << nFaces << " face centres to " << n << " nodes (the " << min(n, label(3))
        << " nearest each); the largest distance from a surface point to its nodes is "
        << far << " (the surface and the nodes span " << bb.mag() << ")" << endl;
    tied_ = true;
}


Foam::tmp<Foam::vectorField> Foam::korvoBody::patchDisplacement(const label patchi) const
{
    const label np = mesh_.boundaryMesh()[patchi].nPoints();
    tmp<vectorField> td(new vectorField(np, Zero));
    if (!tied_)
    {
        return td;
    }
    vectorField& d = td.ref();
    const std::vector<tie>& pt = pointTies_[patchi];
    const vectorField& p0 = p0_[patchi];
    forAll(d, i)
    {
        const tie& t = pt[i];
        vector p(Zero);
        for (label j = 0; j < 3; ++j)
        {
            if (t.w[j] > 0)
            {
                p += t.w[j]*(xn_[t.node[j]] + (Rn_[t.node[j]] & t.d[j]));
            }
        }
        d[i] = p - p0[i];
    }
    // A clamped edge stays.
    const labelList& mp = mesh_.boundaryMesh()[patchi].meshPoints();
    forAll(d, i)
    {
        if (clamped_.test(mp[i]))
        {
            d[i] = Zero;
        }
    }
    return td;
}


void Foam::korvoBody::computeNodeLoads()
{
    Fn_ = vector::zero;
    Mn_ = vector::zero;
    if (tied_)
    {
        for (const label patchi : patchSet_)
        {
            const vectorField f(forces_->faceForces(patchi));
            const vectorField& c = mesh_.C().boundaryField()[patchi];
            const std::vector<tie>& ft = faceTies_[patchi];
            forAll(f, i)
            {
                const tie& t = ft[i];
                for (label j = 0; j < 3; ++j)
                {
                    if (t.w[j] > 0)
                    {
                        const label k = t.node[j];
                        Fn_[k] += t.w[j]*f[i];
                        Mn_[k] += t.w[j]*((c[i] - xn_[k]) ^ f[i]);
                    }
                }
            }
        }
    }
    Pstream::listCombineGather(Fn_, plusEqOp<vector>());
    Pstream::listCombineScatter(Fn_);
    Pstream::listCombineGather(Mn_, plusEqOp<vector>());
    Pstream::listCombineScatter(Mn_);
    forAll(Fn_, k)
    {
        planarLoads(Fn_[k], Mn_[k]);
    }
}


void Foam::korvoBody::writeNodeLoads() const
{
    if (!nodal())
    {
        return;
    }
    kvc_nodal_t& k = *kvc_;
    for (label i = 0; i < nNodes_; ++i)
    {
        for (direction j = 0; j < 3; ++j)
        {
            k.n_d_f[3*i + j] = Fn_[i][j];
            if (k.n_d_m)
            {
                k.n_d_m[3*i + j] = Mn_[i][j];
            }
        }
        if (k.n_d_labels)
        {
            k.n_d_labels[i] = k.n_k_labels[i];
        }
    }
}
