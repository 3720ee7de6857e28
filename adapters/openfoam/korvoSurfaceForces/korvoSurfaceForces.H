/*---------------------------------------------------------------------------*\
Class
    Foam::korvoSurfaceForces

Description
    OpenFOAM's forces function object, face by face.

    The loads of a rigid body are the totals the forces function object
    computes; the loads of a flexible surface go to its nodes face by face,
    so they need each face's own share.  This class is that function object
    with one more answer kept: the pressure and viscous force on every face
    of the coupled patches, made exactly as forces makes its totals (the
    same density, reference pressure and stress).  Both come from one
    evaluation of the stress, the costliest part of the loads (a field over
    the whole mesh): calcForcesMoment() makes the face forces and sums them
    into the totals the way forces does, so the totals are those forces
    reports, to the last bit.

    Its debug switch (DebugSwitches { korvoSurfaceForces 1; }) logs every
    evaluation of the stress with its running count.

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
    // Private Data

        List<vectorField> faceForces_;  // per patch of the mesh (empty off patchSet_)
        label nStress_;                 // evaluations of the stress so far


public:

    TypeName("korvoSurfaceForces");

    //- As forces(name, mesh, dict).
    korvoSurfaceForces(const word& name, const fvMesh& mesh, const dictionary& dict);

    //- The face forces of every patch and the totals over all ranks
    //  (forceEff, momentEff), from one evaluation of the stress.  A force
    //  density entry (directForceDensity) or porosity is not supported:
    //  the adapter sets neither.
    virtual void calcForcesMoment();

    //- Pressure plus viscous force on each face of patch patchi, in global
    //  components, as of the last calcForcesMoment(): rho Sf (p - pRef) +
    //  Sf . devRhoReff, the terms forces sums (without porosity, which
    //  acts on no face).  Empty for a patch that is not coupled.
    const vectorField& faceForces(const label patchi) const
    {
        return faceForces_[patchi];
    }

    //- How many times the stress has been evaluated.
    label stressEvaluations() const { return nStress_; }
};

} // End namespace Foam

#endif
