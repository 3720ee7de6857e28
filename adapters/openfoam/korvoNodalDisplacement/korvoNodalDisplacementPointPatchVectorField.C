/*---------------------------------------------------------------------------*\
    korvoNodalDisplacement: a coupled patch's points moved by the solver's
    nodes (see korvoNodalDisplacementPointPatchVectorField.H).
\*---------------------------------------------------------------------------*/

#include "korvoNodalDisplacementPointPatchVectorField.H"
#include "korvoBody.H"
#include "pointPatchFields.H"
#include "pointFields.H"
#include "addToRunTimeSelectionTable.H"
#include "polyMesh.H"

namespace Foam
{

korvoNodalDisplacementPointPatchVectorField::korvoNodalDisplacementPointPatchVectorField
(
    const pointPatch& p,
    const DimensionedField<vector, pointMesh>& iF
)
:
    fixedValuePointPatchField<vector>(p, iF)
{}


korvoNodalDisplacementPointPatchVectorField::korvoNodalDisplacementPointPatchVectorField
(
    const pointPatch& p,
    const DimensionedField<vector, pointMesh>& iF,
    const dictionary& dict
)
:
    fixedValuePointPatchField<vector>(p, iF, dict),
    couplingName_(dict.get<word>("coupling"))
{}


korvoNodalDisplacementPointPatchVectorField::korvoNodalDisplacementPointPatchVectorField
(
    const korvoNodalDisplacementPointPatchVectorField& ptf,
    const pointPatch& p,
    const DimensionedField<vector, pointMesh>& iF,
    const pointPatchFieldMapper& mapper
)
:
    fixedValuePointPatchField<vector>(ptf, p, iF, mapper),
    couplingName_(ptf.couplingName_)
{}


korvoNodalDisplacementPointPatchVectorField::korvoNodalDisplacementPointPatchVectorField
(
    const korvoNodalDisplacementPointPatchVectorField& ptf,
    const DimensionedField<vector, pointMesh>& iF
)
:
    fixedValuePointPatchField<vector>(ptf, iF),
    couplingName_(ptf.couplingName_)
{}


void korvoNodalDisplacementPointPatchVectorField::updateCoeffs()
{
    if (this->updated())
    {
        return;
    }
    const polyMesh& mesh = this->internalField().mesh()();
    korvoBody& body = korvoBody::lookup(mesh, couplingName_);
    const label patchi = this->patch().index();
    if (!body.flexible() || !body.patchSet().found(patchi))
    {
        FatalErrorInFunction
            << "korvoNodalDisplacement on patch " << this->patch().name()
            << ": coupling " << couplingName_ << " "
            << (body.flexible() ? "does not list this patch in its patches"
                                : "has no nodes (give it nodes or modes, or move the"
                                  " body with motionSolver korvoRigidBody)")
            << exit(FatalError);
    }
    if (patchi == body.firstPatch())
    {
        // A coupled patch without this field would stay where it is while
        // its faces' loads still go to the nodes.
        const pointVectorField& pd =
            this->db().template lookupObject<pointVectorField>(this->internalField().name());
        for (const label q : body.patchSet())
        {
            if (!isA<korvoNodalDisplacementPointPatchVectorField>(pd.boundaryField()[q]))
            {
                FatalErrorInFunction
                    << "korvoNodalDisplacement: patch " << pd.boundaryField()[q].patch().name()
                    << " of coupling " << couplingName_ << " has "
                    << pd.boundaryField()[q].type() << " in " << pd.name()
                    << ": every patch of the coupling needs korvoNodalDisplacement"
                    << exit(FatalError);
            }
        }
        body.checkClamp(pd);
        body.receive();
    }
    this->operator==(body.patchDisplacement(patchi));
    fixedValuePointPatchField<vector>::updateCoeffs();
}


void korvoNodalDisplacementPointPatchVectorField::write(Ostream& os) const
{
    pointPatchField<vector>::write(os);
    os.writeEntry("coupling", couplingName_);
    writeEntry("value", os);
}


makePointPatchTypeField
(
    pointPatchVectorField,
    korvoNodalDisplacementPointPatchVectorField
);

} // End namespace Foam
