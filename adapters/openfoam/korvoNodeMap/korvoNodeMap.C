/*---------------------------------------------------------------------------*\
    korvoNodeMap: ties, displacement and load distribution (see
    korvoNodeMap.H).
\*---------------------------------------------------------------------------*/

#include "korvoNodeMap.H"


// * * * * * * * * * * * * * * * * Constructors  * * * * * * * * * * * * * * //

Foam::korvoNodeMap::korvoNodeMap
(
    const UList<vector>& x0,
    const UList<tensor>& R0,
    const scalar apart
)
:
    x0_(x0),
    R0_(R0),
    search_(x0, apart)
{}


// * * * * * * * * * * * * * * * Member Functions  * * * * * * * * * * * * * //

Foam::korvoNodeMap::tie Foam::korvoNodeMap::tieOf(const point& p) const
{
    const korvoNodeTies::tie nearest(search_.tieOf(p));
    tie t;
    for (label j = 0; j < 3; ++j)
    {
        t.node[j] = nearest.node[j];
        t.w[j] = nearest.w[j];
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
