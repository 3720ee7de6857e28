/*---------------------------------------------------------------------------*\
    korvoSurfaceForces: the forces function object's face forces (see
    korvoSurfaceForces.H).
\*---------------------------------------------------------------------------*/

#include "korvoSurfaceForces.H"
#include "volFields.H"
#include "surfaceFields.H"

Foam::korvoSurfaceForces::korvoSurfaceForces
(
    const word& name,
    const fvMesh& mesh,
    const dictionary& dict
)
:
    functionObjects::forces(name, mesh, dict)
{}


Foam::tmp<Foam::vectorField> Foam::korvoSurfaceForces::faceForces
(
    const label patchi
) const
{
    const volScalarField& p = lookupObject<volScalarField>(pName_);
    const vectorField& Sf = mesh_.Sf().boundaryField()[patchi];
    const tmp<volSymmTensorField> tdevRhoReff = devRhoReff();
    const symmTensorField& s = tdevRhoReff().boundaryField()[patchi];

    // As forces: pRef scaled by the density of an incompressible case.
    const scalar rhoP = rho(p);
    const scalar pRef = pRef_/rhoP;
    return rhoP*Sf*(p.boundaryField()[patchi] - pRef) + (Sf & s);
}
