/*---------------------------------------------------------------------------*\
Class
    Foam::korvoSurfaceForces

Description
    OpenFOAM's forces function object, face by face.

    The loads of a rigid body are the totals the forces function object
    computes; the loads of a flexible surface go to its nodes face by face,
    so they need each face's own share.  This class is that function object
    with one more question answered: the pressure and viscous force on every
    face of a patch, made exactly as forces makes its totals (the same
    density, reference pressure and stress), so that the faces' sum is the
    total it reports.

SourceFiles
    korvoSurfaceForces.C

\*---------------------------------------------------------------------------*/

#ifndef korvoSurfaceForces_H
#define korvoSurfaceForces_H

#include "forces.H"

namespace Foam
{

class korvoSurfaceForces
:
    public functionObjects::forces
{
public:

    //- As forces(name, mesh, dict).
    korvoSurfaceForces(const word& name, const fvMesh& mesh, const dictionary& dict);

    //- Pressure plus viscous force on each face of patch patchi, in global
    //  components: rho Sf (p - pRef) + Sf . devRhoReff, the terms forces
    //  sums (without porosity, which acts on no face).
    tmp<vectorField> faceForces(const label patchi) const;
};

} // End namespace Foam

#endif
