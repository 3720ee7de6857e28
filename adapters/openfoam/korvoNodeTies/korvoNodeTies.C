/*---------------------------------------------------------------------------*\
    korvoNodeTies: the octree over the nodes, its k-nearest query under the
    (distance, index) order, the layout's check and the weights.
\*---------------------------------------------------------------------------*/

#include "korvoNodeTies.H"

#include <cmath>
#include <sstream>

// * * * * * * * * * * * * * * * Local Functions * * * * * * * * * * * * * * //

namespace
{

using Foam::label;
using Foam::scalar;
using Foam::point;

// a before b in the order of nearness: distance, then index.
inline bool before(scalar da, label ia, scalar db, label ib)
{
    return da < db || (da == db && ia < ib);
}


// The octree's query for the k best nodes in the order of nearness.  The
// tree hands it the contents of every leaf that may hold a point nearer than
// nearestDistSqr, nearest octants first; it keeps the k best seen and, once
// it has k, narrows nearestDistSqr to the k-th best's distance (widened by
// the margin, so that no leaf holding a point of the same distance is
// passed over).  A point on an octant's face may be in two leaves: it is
// taken once.
class kNearestOp
{
    const Foam::pointField& nodes_;
    const label k_;
    const scalar margin_;
    label* order_;
    scalar* dist_;
    mutable label found_;

public:

    kNearestOp
    (
        const Foam::pointField& nodes,
        const label k,
        const scalar margin,
        label order[],
        scalar dist[]
    )
    :
        nodes_(nodes),
        k_(k),
        margin_(margin),
        order_(order),
        dist_(dist),
        found_(0)
    {}

    label found() const
    {
        return found_;
    }

    void operator()
    (
        const Foam::labelUList& indices,
        const point& sample,
        scalar& nearestDistSqr,
        label& minIndex,
        point& nearestPoint
    ) const
    {
        for (const label index : indices)
        {
            // As the brute-force comparison computes it: |p - x_k|.
            const scalar d = Foam::mag(sample - nodes_[index]);
            if (found_ == k_ && !before(d, index, dist_[k_ - 1], order_[k_ - 1]))
            {
                continue;
            }
            bool seen = false;
            for (label j = 0; j < found_ && !seen; ++j)
            {
                seen = order_[j] == index;
            }
            if (seen)
            {
                continue;
            }
            label j = found_ < k_ ? found_++ : k_ - 1;
            for (; j > 0 && before(d, index, dist_[j - 1], order_[j - 1]); --j)
            {
                dist_[j] = dist_[j - 1];
                order_[j] = order_[j - 1];
            }
            dist_[j] = d;
            order_[j] = index;
        }
        if (found_ > 0)
        {
            minIndex = order_[0];
            nearestPoint = nodes_[order_[0]];
        }
        if (found_ == k_)
        {
            // The distances the tree compares are squared: a node whose
            // distance equals the k-th best may square to a little more.
            const scalar r = dist_[k_ - 1]*(1 + 1e-12) + margin_;
            nearestDistSqr = r*r;
        }
    }
};

} // End anonymous namespace


// * * * * * * * * * * * * * * * * Constructors  * * * * * * * * * * * * * * //

Foam::korvoNodeTies::korvoNodeTies(const UList<point>& nodes, const scalar apart)
:
    nodes_(nodes),
    margin_(nodes.empty() ? 0 : 1e-12*boundBox(nodes_, false).mag()),
    coincident_(-1, -1)
{
    if (nodes_.empty())
    {
        refusal_ = "there are no nodes";
        return;
    }
    forAll(nodes_, i)
    {
        const point& x = nodes_[i];
        if (!std::isfinite(x.x()) || !std::isfinite(x.y()) || !std::isfinite(x.z()))
        {
            std::ostringstream os;
            os << "node " << i << " is at (" << x.x() << ' ' << x.y() << ' ' << x.z()
               << "), not a finite position";
            refusal_ = os.str();
            return;
        }
    }

    // Deep enough for leaves of a few nodes even when the nodes lie on a
    // line (each level halves it), and no deeper.
    label levels = 1;
    while (levels < 40 && (1LL << levels) < nodes_.size())
    {
        ++levels;
    }
    treeBoundBox bb(nodes_);
    const scalar extent = bb.mag();
    // Grown so that no side is empty (the tree refuses a box without
    // volume: one node, nodes on a plane or a line), and unevenly, so that
    // the octants' planes miss the nodes of a regular layout: nodes on a
    // plane of the box's centre would each be in every octant beside it,
    // and the tree would stop dividing.
    const scalar grow = 1e-4*(extent > 0 ? extent : mag(bb.max()) + 1);
    bb.min() -= vector(1.0, 1.1, 1.2)*grow;
    bb.max() += vector(1.7, 1.9, 2.3)*grow;
    tree_.reset
    (
        new indexedOctree<treeDataPoint>
        (
            treeDataPoint(nodes_),
            bb,
            levels + 1,         // maxLevels
            8,                  // maxLeafRatio
            3                   // maxDuplicity
        )
    );

    coincident_ = coincident(apart < 0 ? SMALL*extent : apart);
    if (coincident_.first() >= 0)
    {
        const point& x = nodes_[coincident_.first()];
        std::ostringstream os;
        os << "nodes " << coincident_.first() << " and " << coincident_.second()
           << " are at the same position ("
           << x.x() << ' ' << x.y() << ' ' << x.z()
           << "): the surface cannot tell them apart";
        refusal_ = os.str();
    }
}


// * * * * * * * * * * * * * * * Member Functions  * * * * * * * * * * * * * //

Foam::label Foam::korvoNodeTies::nearest
(
    const point& p,
    const label k,
    label order[],
    scalar dist[]
) const
{
    if (!tree_.valid())
    {
        FatalErrorInFunction
            << "korvoNodeTies: no search over nodes that are not positions: "
            << refusal_.c_str() << abort(FatalError);
    }
    const kNearestOp op(nodes_, min(k, nodes_.size()), margin_, order, dist);
    tree_->findNearest(p, VGREAT, op);
    return op.found();
}


Foam::labelPair Foam::korvoNodeTies::coincident(const scalar apart) const
{
    if (!tree_.valid())
    {
        FatalErrorInFunction
            << "korvoNodeTies: no search over nodes that are not positions: "
            << refusal_.c_str() << abort(FatalError);
    }
    // The first node whose nearest other is that near; a lower node that
    // near it would have been found before, so its partner is the lowest
    // other node within the sphere.
    label order[2];
    scalar dist[2];
    forAll(nodes_, a)
    {
        if (nearest(nodes_[a], 2, order, dist) < 2)
        {
            break;
        }
        if ((order[0] == a ? dist[1] : dist[0]) <= apart)
        {
            const scalar r = apart*(1 + 1e-12) + margin_;
            label b = -1;
            for (const label k : tree_->findSphere(nodes_[a], r*r))
            {
                if (k != a && (b < 0 || k < b) && mag(nodes_[a] - nodes_[k]) <= apart)
                {
                    b = k;
                }
            }
            return labelPair(a, b);
        }
    }
    return labelPair(-1, -1);
}


Foam::label Foam::korvoNodeTies::nearest
(
    const point& p,
    label order[],
    scalar dist[]
) const
{
    return nearest(p, nNearest, order, dist);
}


Foam::korvoNodeTies::tie Foam::korvoNodeTies::weigh
(
    const label n,
    const label order[],
    const scalar dist[]
)
{
    tie t;
    const label used = min(n, label(3));
    // Weight 1 at a node, and beyond three nodes zero at the fourth
    // nearest: continuous as the nearest three change.
    const scalar far = n > 3 ? dist[3] : 0;
    // At a node the weights below would overflow (a trapped floating-point
    // exception in OpenFOAM's programs): decided before they are computed.
    const bool atNode = dist[0] <= SMALL*(far + dist[used - 1]);
    scalar sum = 0;
    for (label j = 0; j < 3; ++j)
    {
        t.node[j] = j < used ? order[j] : order[0];
        t.w[j] = 0;
        if (j >= used || atNode) continue;
        const scalar d = dist[j];
        t.w[j] = n > 3 ? sqr((far - d)/(far*d + VSMALL)) : 1/(sqr(d) + VSMALL);
        sum += t.w[j];
    }
    if (atNode || !(sum > 0))
    {
        // At a node (or all three as far as the fourth): the nearest.
        t.w[0] = 1; t.w[1] = 0; t.w[2] = 0;
        sum = 1;
    }
    for (label j = 0; j < 3; ++j)
    {
        t.w[j] /= sum;
    }
    return t;
}


Foam::korvoNodeTies::tie Foam::korvoNodeTies::tieOf(const point& p) const
{
    label order[nNearest];
    scalar dist[nNearest];
    nearest(p, order, dist);
    return weigh(nodes_.size(), order, dist);
}


Foam::List<Foam::korvoNodeTies::tie> Foam::korvoNodeTies::ties
(
    const UList<point>& points
) const
{
    List<tie> result(points.size());
    forAll(points, i)
    {
        result[i] = tieOf(points[i]);
    }
    return result;
}


// ************************************************************************* //
