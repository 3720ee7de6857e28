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

#include <algorithm>
#include <cmath>
#include <sstream>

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
            labels_ = dict.get<labelList>("nodes");
            if (labels_.empty())
            {
                FatalIOErrorInFunction(dict)
                    << "korvoCoupling " << n << ": nodes is an empty list"
                    << exit(FatalIOError);
            }
            labelHashSet seen;
            for (const label l : labels_)
            {
                if (l < 0 || static_cast<unsigned long long>(l) > 4294967295ull)
                {
                    FatalIOErrorInFunction(dict)
                        << "korvoCoupling " << n << ": node label " << l
                        << " out of range (0 to 4294967295)" << exit(FatalIOError);
                }
                if (!seen.insert(l))
                {
                    FatalIOErrorInFunction(dict)
                        << "korvoCoupling " << n << ": node label " << l
                        << " listed twice in nodes" << exit(FatalIOError);
                }
            }
            nNodes_ = labels_.size();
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

    refnode_ = dict.lookupOrDefault<bool>("referenceNode", !nodal() && !modal());
    if (!refnode_ && !nodal() && !modal())
    {
        FatalIOErrorInFunction(dict)
            << "korvoCoupling " << n << ": referenceNode no needs nodes or modes"
            << " (a body without them moves with the reference node)" << exit(FatalIOError);
    }

    refRot_ = rot_ == rotNone ? rotMatrix : rot_;
    if (dict.found("referenceRotation"))
    {
        const word w(dict.get<word>("referenceRotation"));
        const int f = formOf(w, false);
        if (!refnode_ || f < 0 || (modal() && f != rotMatrix))
        {
            FatalIOErrorInFunction(dict)
                << "korvoCoupling " << n << ": referenceRotation "
                << (!refnode_ ? string("needs the reference node (referenceNode yes)")
                  : modal() ? "of a modal coupling is matrix (the record's only form), not " + w
                  : "must be matrix, vector or euler123, not " + w).c_str()
                << exit(FatalIOError);
        }
        refRot_ = rotationForm(f);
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
        const kvc_rigid_t& r = rigid();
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
        if (static_cast<unsigned long long>(kvc_->n_k_labels[i]) != static_cast<unsigned long long>(labels_[i]))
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

    for (const label patchi : patchSet_)
    {
        const polyPatch& pp = mesh_.boundaryMesh()[patchi];
        p0_[patchi] = pointField(mesh_.points(), pp.meshPoints());
        std::vector<tie>& pt = pointTies_[patchi];
        pt.clear();
        for (const point& p : p0_[patchi]) pt.push_back(tieOf(p));
        std::vector<tie>& ft = faceTies_[patchi];
        ft.clear();
        for (const point& c : pp.faceCentres()) ft.push_back(tieOf(c));
    }
    tied_ = true;
}


Foam::tmp<Foam::vectorField> Foam::korvoBody::patchDisplacement(const label patchi) const
{
    if (modal())
    {
        return modalDisplacement(patchi);
    }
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
