/*---------------------------------------------------------------------------*\
    korvoNodeMap: ties, displacement and load distribution (see
    korvoNodeMap.H).
\*---------------------------------------------------------------------------*/

#include "korvoNodeMap.H"

#include <algorithm>

// * * * * * * * * * * * * * * * * Constructors  * * * * * * * * * * * * * * //

Foam::korvoNodeMap::korvoNodeMap(const UList<vector>& x0, const UList<tensor>& R0)
:
    x0_(x0),
    R0_(R0)
{}


// * * * * * * * * * * * * * * * Member Functions  * * * * * * * * * * * * * //

Foam::labelPair Foam::korvoNodeMap::coincident(const scalar apart) const
{
    // By x, then each node against those at most apart further in x.
    const label n = x0_.size();
    labelList byX(identity(n));
    std::sort(byX.begin(), byX.end(), [&](label a, label b)
    {
        return x0_[a].x() < x0_[b].x() || (x0_[a].x() == x0_[b].x() && a < b);
    });
    labelPair found(-1, -1);
    for (label i = 0; i < n; ++i)
    {
        for (label j = i + 1; j < n && x0_[byX[j]].x() - x0_[byX[i]].x() <= apart; ++j)
        {
            const label a = min(byX[i], byX[j]);
            const label b = max(byX[i], byX[j]);
            if (mag(x0_[a] - x0_[b]) <= apart && (found.first() < 0 || a < found.first()
             || (a == found.first() && b < found.second())))
            {
                found = labelPair(a, b);
            }
        }
    }
    return found;
}


Foam::korvoNodeMap::tie Foam::korvoNodeMap::tieOf(const point& p) const
{
    // Every node against the point: fine for the node counts of a surface
    // (a few hundred); the nearest four by distance, then by index.
    const label n = x0_.size();
    labelList order(n);
    scalarList dist(n);
    for (label k = 0; k < n; ++k)
    {
        order[k] = k;
        dist[k] = mag(p - x0_[k]);
    }
    const label m = std::min<label>(n, 4);
    std::partial_sort(order.begin(), order.begin() + m, order.end(),
        [&](label a, label b) { return dist[a] < dist[b] || (dist[a] == dist[b] && a < b); });

    tie t;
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
        t.d[j] = R0_[t.node[j]].T() & (p - x0_[t.node[j]]);
    }
    return t;
}


Foam::List<Foam::korvoNodeMap::tie> Foam::korvoNodeMap::ties
(
    const UList<point>& points
) const
{
    List<tie> out(points.size());
    forAll(points, i)
    {
        out[i] = tieOf(points[i]);
    }
    return out;
}


Foam::scalar Foam::korvoNodeMap::reach(const point& p, const tie& t) const
{
    scalar far = 0;
    for (label j = 0; j < 3; ++j)
    {
        if (t.w[j] > 0)
        {
            far = max(far, mag(p - x0_[t.node[j]]));
        }
    }
    return far;
}


Foam::point Foam::korvoNodeMap::place
(
    const tie& t,
    const UList<vector>& xn,
    const UList<tensor>& Rn
)
{
    point p(Zero);
    for (label j = 0; j < 3; ++j)
    {
        if (t.w[j] > 0)
        {
            p += t.w[j]*(xn[t.node[j]] + (Rn[t.node[j]] & t.d[j]));
        }
    }
    return p;
}


Foam::tmp<Foam::vectorField> Foam::korvoNodeMap::displacement
(
    const UList<tie>& ties,
    const UList<point>& p0,
    const UList<vector>& xn,
    const UList<tensor>& Rn
)
{
    tmp<vectorField> td(new vectorField(p0.size()));
    vectorField& d = td.ref();
    forAll(d, i)
    {
        d[i] = place(ties[i], xn, Rn) - p0[i];
    }
    return td;
}


void Foam::korvoNodeMap::distribute
(
    const UList<tie>& ties,
    const UList<point>& c,
    const UList<vector>& f,
    const UList<vector>& xn,
    UList<vector>& Fn,
    UList<vector>& Mn
)
{
    forAll(f, i)
    {
        const tie& t = ties[i];
        for (label j = 0; j < 3; ++j)
        {
            if (t.w[j] > 0)
            {
                const label k = t.node[j];
                Fn[k] += t.w[j]*f[i];
                Mn[k] += t.w[j]*((c[i] - xn[k]) ^ f[i]);
            }
        }
    }
}


// ************************************************************************* //
