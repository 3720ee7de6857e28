/*---------------------------------------------------------------------------*\
    korvoCoupling: the function object of a coupled body (see
    korvoCoupling.H).
\*---------------------------------------------------------------------------*/

#include "korvoCoupling.H"
#include "korvoBody.H"
#include "addToRunTimeSelectionTable.H"

namespace Foam
{
namespace functionObjects
{
    defineTypeNameAndDebug(korvoCoupling, 0);
    addToRunTimeSelectionTable(functionObject, korvoCoupling, dictionary);
}
}


Foam::functionObjects::korvoCoupling::korvoCoupling
(
    const word& name,
    const Time& runTime,
    const dictionary& dict
)
:
    fvMeshFunctionObject(name, runTime, dict),
    body_(korvoBody::New(mesh_, name, dict))
{}


bool Foam::functionObjects::korvoCoupling::read(const dictionary& dict)
{
    return fvMeshFunctionObject::read(dict);
}


bool Foam::functionObjects::korvoCoupling::execute()
{
    body_.endStep();
    return true;
}


bool Foam::functionObjects::korvoCoupling::write()
{
    return true;
}
