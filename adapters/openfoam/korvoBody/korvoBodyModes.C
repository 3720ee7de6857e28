/*---------------------------------------------------------------------------*\
    korvoBody, its modes: the modal entries of the dictionary and the shape
    file (read before anything connects), the shapes carried to the
    patches' points and face centres, the surface's modal displacement and
    the generalised forces (see korvoBody.H for the rule they follow).

    The modal record carries q and q' only: the surface's position needs q
    alone, and no acceleration is received.
\*---------------------------------------------------------------------------*/

#include "korvoBody.H"
#include "korvoSurfaceForces.H"
#include "korvoNodeTies.H"
#include "Pstream.H"
#include "volFields.H"
#include "points0MotionSolver.H"
#include "SHA1.H"
#include "OStringStream.H"

#include "kvc.h"

#include <memory>
#include <sstream>

void Foam::korvoBody::readModes(const dictionary& dict)
{
    const word& n = couplingName_;

    layout_.nModes = 0;
    if (dict.found("modes"))
    {
        const ITstream& is = dict.lookup("modes");
        if (is.size() != 1 || !is[0].isLabel() || is[0].labelToken() < 1
         || is[0].labelToken() > 178956970)
        {
            FatalIOErrorInFunction(dict)
                << "korvoCoupling " << n << ": modes must be the count of the"
                << " solver's modes (1 to 178956970), not " << is[0] << exit(FatalIOError);
        }
        layout_.nModes = is[0].labelToken();
        if (dict.found("nodes"))
        {
            FatalIOErrorInFunction(dict)
                << "korvoCoupling " << n << ": modes and nodes are two kinds of"
                << " coupling: give one of them" << exit(FatalIOError);
        }
        if (!dict.found("modeShapes"))
        {
            FatalIOErrorInFunction(dict)
                << "korvoCoupling " << n << ": entry 'modeShapes' missing (the"
                << " file of the mode shapes)" << exit(FatalIOError);
        }
    }
    if (!dict.found("modeShapes"))
    {
        return;
    }
    if (!modal())
    {
        FatalIOErrorInFunction(dict)
            << "korvoCoupling " << n << ": modeShapes needs modes (their count)"
            << exit(FatalIOError);
    }
    {
        const ITstream& is = dict.lookup("modeShapes");
        if (is.size() != 1 || !is[0].isStringType() || is[0].stringToken().empty())
        {
            FatalIOErrorInFunction(dict)
                << "korvoCoupling " << n << ": modeShapes must be a file name in"
                << " quotes, e.g. \"<constant>/modeShapes\"" << exit(FatalIOError);
        }
        shapeFile_ = is[0].stringToken();
    }
    shapeFile_.expand();
    if (!shapeFile_.isAbsolute())
    {
        shapeFile_ = mesh_.time().path()/shapeFile_;
    }
    // Every rank reads the file: each finds the same fault, if any.
    const std::string fault = shapes_.read(shapeFile_, layout_.nModes);
    if (!fault.empty())
    {
        FatalIOErrorInFunction(dict)
            << "korvoCoupling " << n << ": modeShapes: " << fault.c_str()
            << exit(FatalIOError);
    }

    q_.setSize(layout_.nModes, Zero);
    qp_.setSize(layout_.nModes, Zero);
    pm_.setSize(layout_.nModes, Zero);
}


void Foam::korvoBody::checkPlanarShapes(const dictionary& dict) const
{
    const word& n = couplingName_;
    // A 2-D mesh moves in its plane: a shape out of it would be cut back to
    // the plane by the mesh motion, its generalised force unbalanced.
    if (mesh_.nGeometricD() == 2)
    {
        vector normal(Zero);
        for (direction d = 0; d < vector::nComponents; ++d)
        {
            if (mesh_.geometricD()[d] < 0)
            {
                normal[d] = 1;
            }
        }
        for (label i = 0; i < layout_.nModes; ++i)
        {
            const vectorField& phi = shapes_.shape(i);
            const scalar scale = max(mag(phi));
            // The body frame's normal, with the reference node.
            const vector nb(layout_.refnode ? vector(R0_.T() & normal) : normal);
            forAll(phi, k)
            {
                if (mag(phi[k] & nb) > 1e-9*scale)
                {
                    FatalIOErrorInFunction(dict)
                        << "korvoCoupling " << n << ": modeShapes: " << shapeFile_.c_str()
                        << " line " << shapes_.line(k) << ": mode " << i << " (from 0) moves the"
                        << " point out of the plane of the 2-D mesh (its component along the"
                        << " normal " << nb << " is " << (phi[k] & nb) << "): a 2-D case"
                        << " moves in its plane only" << exit(FatalIOError);
                }
            }
        }
    }
}


void Foam::korvoBody::makeShapes()
{
    const label nPatches = mesh_.boundaryMesh().size();
    pointShapes_.setSize(nPatches);
    faceShapes_.setSize(nPatches);
    xi_.setSize(nPatches);
    p0_.setSize(nPatches);
    std::unique_ptr<korvoNodeTies> ties(shapes_.makeTies());
    // The surface the shapes are carried to: the mesh as it is at the first
    // exchange of a fresh run; on a restart (whose mesh has moved) the
    // undeformed points, which that run carried them to and from which the
    // mesh motion measures its displacement.
    autoPtr<pointIOField> points0;
    if (restarted_)
    {
        points0.reset(new pointIOField(points0MotionSolver::points0IO(mesh_)));
    }
    const pointField& points = restarted_ ? points0() : mesh_.points();
    // The body frame: the reference node's at t = 0, or the global one.
    const tensor Q(R0_.T());
    for (const label patchi : patchSet_)
    {
        const polyPatch& pp = mesh_.boundaryMesh()[patchi];
        p0_[patchi] = pointField(points, pp.meshPoints());
        vectorField xi(p0_[patchi]);
        vectorField xf(pp.faceCentres());
        if (restarted_)
        {
            forAll(pp, i)
            {
                xf[i] = pp[i].centre(points);
            }
        }
        if (layout_.refnode)
        {
            xi = Q & (xi - x0_);
            xf = Q & (xf - x0_);
        }
        pointShapes_[patchi] = shapes_.at(*ties, xi);
        faceShapes_[patchi] = shapes_.at(*ties, xf);
        xi_[patchi] = xi;
    }
    shaped_ = true;
}


std::string Foam::korvoBody::shapesDigest() const
{
    // The values as read, not the file's text: comments and layout may
    // change, the shapes may not.
    SHA1 sha;
    const pointField& pts = shapes_.points();
    sha.append(reinterpret_cast<const char*>(pts.cdata()), pts.byteSize());
    for (label i = 0; i < shapes_.nModes(); ++i)
    {
        const vectorField& phi = shapes_.shape(i);
        sha.append(reinterpret_cast<const char*>(phi.cdata()), phi.byteSize());
    }
    return sha.str();
}


void Foam::korvoBody::readModeState(const dictionary& d)
{
    const label m = d.getOrDefault<label>("modes", 0);
    const std::string ours
    (
        modal() ? "of " + std::to_string(layout_.nModes) + " modes"
      : nodal() ? std::string("of a flexible surface on nodes")
      : std::string("of none (a rigid body)")
    );
    if (m == 0)
    {
        refuseRestart(std::string("is of ") + (d.found("nodes") ? "a flexible surface on nodes" : "a rigid body")
               + ", the dictionary's modes entry " + ours);
    }
    if (m != layout_.nModes)
    {
        refuseRestart("is of " + std::to_string(m) + " modes, the dictionary's modes entry " + ours);
    }
    const fileName file(d.get<fileName>("modeShapes"));
    const std::string digest(d.get<string>("modeShapesSHA1"));
    if (digest != shapesDigest())
    {
        refuseRestart("was run with the mode shapes of " + file + " (SHA1 " + digest + "), the"
               " dictionary's modeShapes " + shapeFile_ + " has other shapes (SHA1 "
               + shapesDigest() + ")");
    }
    if (d.found("x0") != layout_.refnode)
    {
        refuseRestart(layout_.refnode
               ? "has its shapes in the global frame, the dictionary's referenceNode yes"
               : "has its shapes in the reference node's frame, the dictionary's referenceNode no");
    }
    if (layout_.refnode)
    {
        // The frame the shapes were carried in: the dictionary's pose at
        // t = 0 of the run that saved it, to round-off.
        const vector x0(d.get<vector>("x0"));
        const tensor R0(d.get<tensor>("R0"));
        const scalar far = 1e-9*surfaceBox_.mag();
        if (mag(x0 - x0_) > far || mag(R0 - R0_) > 1e-9)
        {
            OStringStream os;
            os.precision(17);
            os  << "has the reference node at t = 0 at x0 " << x0 << " R0 " << R0
                << ", the dictionary's centreOfRotation " << x0_ << " and orientation " << R0_;
            refuseRestart(os.str());
        }
        x0_ = x0;
        R0_ = R0;
    }
    const List<scalar> q(d.get<List<scalar>>("q"));
    const List<scalar> qp(d.get<List<scalar>>("qDot"));
    if (q.size() != m || qp.size() != m)
    {
        refuseRestart("has modal coordinates of another length than its " + std::to_string(m) + " modes");
    }
    q_ = q;
    qp_ = qp;
}


void Foam::korvoBody::writeModeState(Ostream& os) const
{
    os.writeEntry("modes", layout_.nModes);
    os.writeEntry("modeShapes", shapeFile_);
    os.writeEntry("modeShapesSHA1", string(shapesDigest()));
    if (layout_.refnode)
    {
        os.writeEntry("x0", x0_);
        os.writeEntry("R0", R0_);
    }
    os.writeEntry("q", q_);
    os.writeEntry("qDot", qp_);
}


std::string Foam::korvoBody::modalStartFault(const korvoConnection::poses& p) const
{
    // The coordinates one step back, by their rates (exact for a steady
    // drift of q), and how far apart the two put the surface's points (the
    // turn of the reference node keeps lengths).
    const scalar dt = mesh_.time().deltaTValue();
    List<scalar> qb(p.q.size());
    forAll(qb, i)
    {
        qb[i] = p.q[i] - dt*p.qp[i];
    }
    scalar gap = 0;
    for (const label patchi : patchSet_)
    {
        const List<vectorField>& phi = pointShapes_[patchi];
        vectorField d(p0_[patchi].size(), Zero);
        forAll(phi, i)
        {
            d += (qb[i] - q_[i])*phi[i];
        }
        if (d.size())
        {
            gap = max(gap, max(mag(d)));
        }
    }
    reduce(gap, maxOp<scalar>());
    if (gap <= poseTolerance_)
    {
        return std::string();
    }
    std::ostringstream os;
    os.precision(9);
    auto list = [&](const List<scalar>& v)
    {
        os << "(";
        forAll(v, i) os << (i ? " " : "") << v[i];
        os << ")";
    };
    os << "step " << steps_ << ": the solver's first modal coordinates are not the ones the run"
       << " starts from: carried back one step (dt " << dt << ") by their rates they are q ";
    list(qb);
    os << ", the run starts from q ";
    list(q_);
    os << " (the state saved at time " << startTime_ << "): they put the surface up to " << gap
       << " apart, more than poseTolerance " << poseTolerance_ << "; start the solver at the"
       << " same modal coordinates and step (korvosim --mode-q0, --mode-qp0)";
    return os.str();
}


Foam::tmp<Foam::vectorField> Foam::korvoBody::modalDisplacement(const label patchi) const
{
    const label np = mesh_.boundaryMesh()[patchi].nPoints();
    tmp<vectorField> td(new vectorField(np, Zero));
    if (!shaped_)
    {
        return td;
    }
    vectorField& d = td.ref();
    const List<vectorField>& phi = pointShapes_[patchi];
    forAll(phi, i)
    {
        d += q_[i]*phi[i];
    }
    if (layout_.refnode)
    {
        d = x_ + (R_ & (xi_[patchi] + d)) - p0_[patchi];
    }
    return td;
}


void Foam::korvoBody::computeModalLoads()
{
    pm_ = Zero;
    if (shaped_)
    {
        for (const label patchi : patchSet_)
        {
            const vectorField f(forces_->faceForces(patchi));
            const List<vectorField>& phi = faceShapes_[patchi];
            // The shapes turn with the body: R phi . f = phi . R^T f.
            const vectorField fb(layout_.refnode ? vectorField(R_.T() & f) : f);
            forAll(phi, i)
            {
                pm_[i] += sum(phi[i] & fb);
            }
        }
    }
    Pstream::listCombineGather(pm_, plusEqOp<scalar>());
    Pstream::listCombineScatter(pm_);
}


// ************************************************************************* //
