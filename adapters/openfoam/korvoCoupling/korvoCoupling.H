/*---------------------------------------------------------------------------*\
Class
    Foam::functionObjects::korvoCoupling

Description
    The function object that couples a body of the case with
    the Korvo solver.  Its dictionary (in controlDict's functions) is the
    body's: it makes the body (korvoBody, checked and connected as the run
    starts) and, after every time step, closes the solver's step with the
    loads of the last iteration.  The korvoRigidBody motion solver moves the
    mesh with the body's pose.

        functions
        {
            body
            {
                type            korvoCoupling;
                libs            ("libkorvoFoam.so");
                host            "127.0.0.1";
                port            40123;
                patches         (cylinder);
                centreOfRotation (0 0 0);
                rhoInf          1;
            }
        }

    docs/openfoam.md lists every entry.

SourceFiles
    korvoCoupling.C

\*---------------------------------------------------------------------------*/

#ifndef functionObjects_korvoCoupling_H
#define functionObjects_korvoCoupling_H

#include "fvMeshFunctionObject.H"

namespace Foam
{

class korvoBody;

namespace functionObjects
{

class korvoCoupling
:
    public fvMeshFunctionObject
{
    korvoBody& body_;   // the body, owned by the mesh's registry

public:

    TypeName("korvoCoupling");

    //- Makes the body: FatalIOError on a bad entry, FatalError when the
    //  connection or the negotiation fails.
    korvoCoupling(const word& name, const Time& runTime, const dictionary& dict);

    korvoCoupling(const korvoCoupling&) = delete;
    void operator=(const korvoCoupling&) = delete;

    virtual ~korvoCoupling() = default;

    //- The dictionary is read once, as the run starts.
    virtual bool read(const dictionary& dict);

    //- Closes the solver's step with the last iteration's loads.
    virtual bool execute();

    //- Nothing: the body's state is written with the time directories.
    virtual bool write();
};

} // End namespace functionObjects
} // End namespace Foam

#endif
