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
#include "points0MotionSolver.H"

#include <chrono>
#include <sstream>

// * * * * * * * * * * * * * * * Member Functions  * * * * * * * * * * * * * //

void Foam::korvoBody::makeTies(const vector& xRef1, const tensor& RRef1)
{
    // The set-up's cost on this rank: each rank ties its own points, so the
    // decomposition decides how it spreads.
    const auto started = std::chrono::steady_clock::now();

    // The nodes' poses at t = 0 (a restart's: those the surface was tied in
    // by the run that saved them).
    const bool restarted = !savedX0_.empty();
    List<vector> x0(restarted ? savedX0_ : xn_);
    List<tensor> R0(restarted ? savedR0_ : Rn_);
    if (layout_.refnode && !restarted)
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
    // The surface as it was tied: the points now, at the first exchange of
    // a fresh run; the undeformed points, from which the mesh motion
    // measures its displacement, on a restart (whose mesh has moved).
    autoPtr<pointIOField> points0;
    if (restarted)
    {
        points0.reset(new pointIOField(points0MotionSolver::points0IO(mesh_)));
    }
    const pointField& points = restarted ? points0() : mesh_.points();

    const bitSet master(syncTools::getMasterPoints(mesh_));
    bitSet counted(mesh_.nPoints());
    label nPoints = 0;
    label nFaces = 0;
    scalar far = 0;
    for (const label patchi : patchSet_)
    {
        const polyPatch& pp = mesh_.boundaryMesh()[patchi];
        p0_[patchi] = pointField(points, pp.meshPoints());
        pointField centres(pp.faceCentres());
        if (restarted)
        {
            forAll(pp, i)
            {
                centres[i] = pp[i].centre(points);
            }
        }
        pointTies_[patchi] = map_->ties(p0_[patchi]);
        faceTies_[patchi] = map_->ties(centres);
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
            far = max(far, map_->reach(centres[i], faceTies_[patchi][i]));
        }
        nFaces += pp.size();
    }
    const scalar ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    scalar msSum = ms;
    scalar msMax = ms;
    reduce(nPoints, sumOp<label>());
    reduce(nFaces, sumOp<label>());
    reduce(far, maxOp<scalar>());
    reduce(msSum, sumOp<scalar>());
    reduce(msMax, maxOp<scalar>());
    const label nRanks = Pstream::nProcs();
    std::ostringstream took;
    took.setf(std::ios::fixed);
    took.precision(1);
    took << msSum << " ms summed over " << nRanks << (nRanks == 1 ? " rank" : " ranks")
         << ", the slowest rank's share " << (msSum > 0 ? 100*msMax/msSum : 100.0) << " %";
    Info<< "korvoCoupling " << couplingName_ << ": tied " << nPoints << " surface points and "
        << nFaces << " face centres to " << n << " nodes (the " << min(n, label(3))
        << " nearest each); the largest distance from a surface point to its nodes is "
        << far << " (the surface and the nodes span " << bb.mag() << "); the set-up took "
        << took.str().c_str() << endl;
}


void Foam::korvoBody::readNodeState(const dictionary& d)
{
    const label n = d.getOrDefault<label>("nodes", 0);
    if (n != layout_.nNodes)
    {
        std::ostringstream os;
        if (n == 0)
        {
            os << "is of a rigid body, the dictionary's nodes entry of a flexible surface";
        }
        else
        {
            os << "is of " << n << " nodes, the dictionary's nodes entry of "
               << (nodal() ? std::to_string(layout_.nNodes) : std::string("none (a rigid body)"));
        }
        refuseRestart(os.str());
    }
    // The labels as numbers: they run past OpenFOAM's 32-bit label.
    const scalarList labels(d.getOrDefault<scalarList>("labels", scalarList()));
    if (labels.size() != layout_.labels.size())
    {
        refuseRestart(labels.empty() ? "has no node labels, the dictionary's nodes entry lists them"
                              : "has node labels, the dictionary's nodes entry gives a count");
    }
    forAll(labels, k)
    {
        if (labels[k] != double(layout_.labels[k]))
        {
            std::ostringstream os;
            os.precision(17);
            os << "has label " << labels[k] << " at node " << k << ", the dictionary's nodes list "
               << layout_.labels[k] << " there";
            refuseRestart(os.str());
        }
    }
    savedX0_ = d.get<List<vector>>("nodeX0");
    savedR0_ = d.get<List<tensor>>("nodeR0");
    xn_ = d.get<List<vector>>("nodeX");
    Rn_ = d.get<List<tensor>>("nodeR");
    if
    (
        savedX0_.size() != n || savedR0_.size() != n || xn_.size() != n || Rn_.size() != n
    )
    {
        refuseRestart("has pose lists of another length than its " + std::to_string(n) + " nodes");
    }
}


void Foam::korvoBody::writeNodeState(Ostream& os) const
{
    os.writeEntry("nodes", layout_.nNodes);
    if (!layout_.labels.empty())
    {
        scalarList labels(layout_.labels.size());
        forAll(labels, k)
        {
            labels[k] = layout_.labels[k];
        }
        os.writeEntry("labels", labels);
    }
    // What the surface is tied again from: the nodes' poses it was tied in
    // (the points are the mesh's undeformed ones).
    if (map_.valid())
    {
        os.writeEntry("nodeX0", map_->x0());
        os.writeEntry("nodeR0", map_->R0());
    }
    else
    {
        os.writeEntry("nodeX0", savedX0_);
        os.writeEntry("nodeR0", savedR0_);
    }
    os.writeEntry("nodeX", xn_);
    os.writeEntry("nodeR", Rn_);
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
            const vectorField& f = forces_->faceForces(patchi);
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
