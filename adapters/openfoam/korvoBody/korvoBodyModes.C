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

#include "kvc.h"

#include <memory>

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
    // The body frame: the reference node's at t = 0, or the global one.
    const tensor Q(R0_.T());
    for (const label patchi : patchSet_)
    {
        const polyPatch& pp = mesh_.boundaryMesh()[patchi];
        p0_[patchi] = pointField(mesh_.points(), pp.meshPoints());
        vectorField xi(p0_[patchi]);
        vectorField xf(pp.faceCentres());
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
