/*---------------------------------------------------------------------------*\
    korvoSurfaceForces: the forces function object's face forces (see
    korvoSurfaceForces.H).
\*---------------------------------------------------------------------------*/

#include "korvoSurfaceForces.H"
#include "volFields.H"
#include "surfaceFields.H"

#include <chrono>

namespace Foam
{
    defineTypeNameAndDebug(korvoSurfaceForces, 0);
}


Foam::korvoSurfaceForces::korvoSurfaceForces
(
    const word& name,
    const fvMesh& mesh,
    const dictionary& dict
)
:
    functionObjects::forces(name, mesh, dict),
    faceForces_(mesh.boundaryMesh().size()),
    nStress_(0)
{}


void Foam::korvoSurfaceForces::calcForcesMoment()
{
    // forces::calcForcesMoment's own steps, the face forces kept on the
    // way: the same terms, summed in the same order.
    initialise();
    resetFields();

    const volScalarField& p = lookupObject<volScalarField>(pName_);
    const surfaceVectorField::Boundary& Sfb = mesh_.Sf().boundaryField();
    const auto started = std::chrono::steady_clock::now();
    const tmp<volSymmTensorField> tdevRhoReff = devRhoReff();
    const volSymmTensorField::Boundary& devRhoReffb = tdevRhoReff().boundaryField();
    ++nStress_;
    if (debug)
    {
        const double ms = std::chrono::duration<double, std::milli>
        (
            std::chrono::steady_clock::now() - started
        ).count();
        Info<< "korvoSurfaceForces " << name() << ": stress evaluation "
            << nStress_ << " (" << ms << " ms on this rank)" << endl;
    }

    // As forces: pRef scaled by the density of an incompressible case.
    const scalar rhoP = rho(p);
    const scalar pRef = pRef_/rhoP;
    for (const label patchi : patchSet_)
    {
        const vectorField& c = mesh_.C().boundaryField()[patchi];
        const vectorField Md(c - coordSys_.origin());
        const vectorField fN(rhoP*Sfb[patchi]*(p.boundaryField()[patchi] - pRef));
        const vectorField fT(Sfb[patchi] & devRhoReffb[patchi]);
        const vectorField fP(Md.size(), Zero);
        addToFields(patchi, Md, fN, fT, fP);
        applyBins(Md, fN, fT, fP, c);
        faceForces_[patchi] = fN + fT;
    }

    Pstream::listCombineGather(force_, plusEqOp<vectorField>());
    Pstream::listCombineGather(moment_, plusEqOp<vectorField>());
    Pstream::listCombineScatter(force_);
    Pstream::listCombineScatter(moment_);
}
