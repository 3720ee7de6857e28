/*---------------------------------------------------------------------------*\
    korvoBody, its structural nodes: the surface's ties made over the
    coupled patches, their displacement and the nodes' share of the loads,
    summed over the ranks (korvoNodeMap does the arithmetic; see korvoBody.H
    for the rule it follows).
\*---------------------------------------------------------------------------*/

#include "korvoBody.H"
#include "korvoSurfaceForces.H"
#include "Pstream.H"
#include "volFields.H"
#include "syncTools.H"

#include <sstream>

// * * * * * * * * * * * * * * * Member Functions  * * * * * * * * * * * * * //

void Foam::korvoBody::makeTies(const vector& xRef1, const tensor& RRef1)
{
    // The nodes' poses at t = 0.
    List<vector> x0(xn_);
    List<tensor> R0(Rn_);
    if (layout_.refnode)
    {
        const tensor Q(R0_ & RRef1.T());
        forAll(x0, k)
        {
            x0[k] = x0_ + (Q & (xn_[k] - xRef1));
            R0[k] = Q & Rn_[k];
        }
    }
    const label n = layout_.nNodes;

    // "One point" at the scale of the surface and the nodes together (all
    // nodes at one point are coincident, the surface still spans).
    boundBox bb(x0, false);
    bb.add(surfaceBox_);
    map_.reset(new korvoNodeMap(x0, R0, 1e-9*bb.mag()));
    {
        const labelPair ab(map_->coincident());
        if (ab.first() >= 0)
        {
            const label a = ab.first();
            const label b = ab.second();
            std::ostringstream os;
            os << "nodes " << a << " and " << b;
            if (!layout_.labels.empty())
            {
                os << " (labels " << layout_.labels[a] << " and " << layout_.labels[b] << ")";
            }
            os << " are at one point, (" << x0[a].x() << " " << x0[a].y() << " "
               << x0[a].z() << "), at the first exchange: the surface is tied to"
               << " nodes at distinct places, the coupling is refused";
            connection_->refuse(os.str());
        }
    }

    // What the log reports: the surface's points (each once, over all
    // ranks) and face centres tied, the farthest link.
    const bitSet master(syncTools::getMasterPoints(mesh_));
    bitSet counted(mesh_.nPoints());
    label nPoints = 0;
    label nFaces = 0;
    scalar far = 0;
    for (const label patchi : patchSet_)
    {
        const polyPatch& pp = mesh_.boundaryMesh()[patchi];
        p0_[patchi] = pointField(mesh_.points(), pp.meshPoints());
        pointTies_[patchi] = map_->ties(p0_[patchi]);
        faceTies_[patchi] = map_->ties(pp.faceCentres());
        forAll(p0_[patchi], i)
        {
            far = max(far, map_->reach(p0_[patchi][i], pointTies_[patchi][i]));
            const label mp = pp.meshPoints()[i];
            if (master.test(mp) && counted.set(mp))
            {
                ++nPoints;
            }
        }
        forAll(pp, i)
        {
            far = max(far, map_->reach(pp.faceCentres()[i], faceTies_[patchi][i]));
        }
        nFaces += pp.size();
    }
    reduce(nPoints, sumOp<label>());
    reduce(nFaces, sumOp<label>());
    reduce(far, maxOp<scalar>());
    Info<< "korvoCoupling " << couplingName_ << ": tied " << nPoints << " surface points and "
        << nFaces << " face centres to " << n << " nodes (the " << min(n, label(3))
        << " nearest each); the largest distance from a surface point to its nodes is "
        << far << " (the surface and the nodes span " << bb.mag() << ")" << endl;
}


Foam::tmp<Foam::vectorField> Foam::korvoBody::patchDisplacement(const label patchi) const
{
    const polyPatch& pp = mesh_.boundaryMesh()[patchi];
    if (!map_.valid() && !shaped_)
    {
        return tmp<vectorField>(new vectorField(pp.nPoints(), Zero));
    }
    tmp<vectorField> td
    (
        modal() ? modalDisplacement(patchi)
      : korvoNodeMap::displacement(pointTies_[patchi], p0_[patchi], xn_, Rn_)
    );
    // A clamped edge stays.
    vectorField& d = td.ref();
    const labelList& mp = pp.meshPoints();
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
    if (map_.valid())
    {
        for (const label patchi : patchSet_)
        {
            const vectorField f(forces_->faceForces(patchi));
            const vectorField& c = mesh_.C().boundaryField()[patchi];
            korvoNodeMap::distribute(faceTies_[patchi], c, f, xn_, Fn_, Mn_);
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


// ************************************************************************* //
