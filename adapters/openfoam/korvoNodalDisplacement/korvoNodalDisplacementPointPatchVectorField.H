/*---------------------------------------------------------------------------*\
Class
    Foam::korvoNodalDisplacementPointPatchVectorField

Description
    The displacement of a coupled patch's points,
    moved by the Korvo solver's structural nodes or by its modes.

    A point patch field of pointDisplacement for a mesh motion that solves
    for the interior (displacementLaplacian, or any displacement motion
    solver whose patches take their values from pointDisplacement):

        body
        {
            type            korvoNodalDisplacement;
            coupling        flap;       // controlDict's korvoCoupling entry
            value           uniform (0 0 0);
        }

    Every patch of the coupling's `patches` needs it.  The first of those
    patches opens the exchange (korvoBody::receive) at each mesh update;
    every patch then takes its points' displacement from the body, which
    ties each point to its nodes at the first exchange, or carries the mode
    shapes to it (see korvoBody.H).

SourceFiles
    korvoNodalDisplacementPointPatchVectorField.C

\*---------------------------------------------------------------------------*/

#ifndef korvoNodalDisplacementPointPatchVectorField_H
#define korvoNodalDisplacementPointPatchVectorField_H

#include "fixedValuePointPatchField.H"

namespace Foam
{

class korvoNodalDisplacementPointPatchVectorField
:
    public fixedValuePointPatchField<vector>
{
    word couplingName_;             // name of the korvoCoupling entry

public:

    TypeName("korvoNodalDisplacement");

    korvoNodalDisplacementPointPatchVectorField
    (
        const pointPatch&,
        const DimensionedField<vector, pointMesh>&
    );

    //- FatalIOError when `coupling` is missing.
    korvoNodalDisplacementPointPatchVectorField
    (
        const pointPatch&,
        const DimensionedField<vector, pointMesh>&,
        const dictionary&
    );

    korvoNodalDisplacementPointPatchVectorField
    (
        const korvoNodalDisplacementPointPatchVectorField&,
        const pointPatch&,
        const DimensionedField<vector, pointMesh>&,
        const pointPatchFieldMapper&
    );

    korvoNodalDisplacementPointPatchVectorField
    (
        const korvoNodalDisplacementPointPatchVectorField&,
        const DimensionedField<vector, pointMesh>&
    );

    virtual autoPtr<pointPatchField<vector>> clone() const
    {
        return autoPtr<pointPatchField<vector>>
        (
            new korvoNodalDisplacementPointPatchVectorField(*this)
        );
    }

    virtual autoPtr<pointPatchField<vector>> clone
    (
        const DimensionedField<vector, pointMesh>& iF
    ) const
    {
        return autoPtr<pointPatchField<vector>>
        (
            new korvoNodalDisplacementPointPatchVectorField(*this, iF)
        );
    }

    //- Takes the patch's displacement from the body; the body's first
    //  patch first opens the exchange.  FatalError when the coupling is
    //  missing, is not nodal or does not hold this patch.
    virtual void updateCoeffs();

    virtual void write(Ostream&) const;
};

} // End namespace Foam

#endif
