/*---------------------------------------------------------------------------*\
Class
    Foam::korvoConnection

Description
    A coupled body's connection to the Korvo solver: the master rank's
    record of the kit's nodal coupling (or of its modal coupling, for a
    layout with modes), its connection and negotiation, and every exchange
    made so that all ranks take part in it.

    Every exchange follows one pattern: the master rank does the library's
    part and the outcome (state, poses, the library's failure line) is then
    scattered, so that every rank takes the same decision at the same point
    and a failure ends all of them with the same message.  A broken
    connection is a FatalError naming the solver's address and the
    library's message; a refusal (the solver's node labels are not the
    dictionary's, a pose that is not one, or a refusal of the body's own)
    closes the connection first, so the solver sees its peer leave.

    The poses come out of the record as vectors and tensors (an orientation
    in any of the record's forms as a matrix), checked before anything is
    computed from them: finite values, an orientation matrix a rotation
    (orthonormal to orthonormalTol, determinant +1); modal coordinates
    finite.  The loads go in from vectors (and the generalised forces).
    The modal record carries q and q', no q''.

    The library's lines go to OpenFOAM's log, prefixed with the coupling's
    name; the text of a failure is the library's kvc_last_error.

SourceFiles
    korvoConnection.C

\*---------------------------------------------------------------------------*/

#ifndef korvoConnection_H
#define korvoConnection_H

#include "tensor.H"
#include "List.H"
#include "autoPtr.H"
#include "word.H"
#include "string.H"

#include <cstdint>
#include <string>

struct kvc_nodal_t;
struct kvc_modal_t;
struct kvc_t;
struct kvc_rigid_t;

// * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * //

namespace Foam
{

/*---------------------------------------------------------------------------*\
                      Class korvoConnection Declaration
\*---------------------------------------------------------------------------*/

class korvoConnection
{
public:

    //- Layout of an orientation in the solver's record.
    enum rotationForm
    {
        rotNone = 0,            // nodes without orientation
        rotMatrix = 1,          // orientation matrix
        rotVector = 2,          // rotation vector
        rotEuler123 = 3         // Euler angles 1-2-3
    };

    //- What the coupling exchanges.
    struct layout
    {
        bool refnode = true;            // the reference node
        label nNodes = 0;               // structural nodes
        List<uint32_t> labels;          // their labels (empty: none exchanged)
        rotationForm rot = rotNone;     // the nodes' orientation
        rotationForm refRot = rotMatrix;// the reference node's
        label nModes = 0;               // modes (a modal record; no nodes then)
    };

    //- One iteration's poses, as every rank has them.
    struct poses
    {
        vector x = Zero;                // reference node: position
        tensor R = tensor::I;           // orientation (identity without one)
        vector xp = Zero;               // velocity
        vector omega = Zero;            // angular velocity
        List<vector> xn;                // nodes: positions
        List<tensor> Rn;                // orientations
        List<scalar> q;                 // modes: coordinates
        List<scalar> qp;                // rates
    };

    //- What an exchange gave.
    enum outcome
    {
        gotPoses,               // poses came
        gotNoData,              // ES_GOTO_NEXT_STEP: the poses stay
        gotEnd                  // the solver sent ES_ABORT: the run ends
    };

    //- An orientation matrix may differ from orthonormal by this much in
    //  any component of R R^T - I: round-off of a double-precision solver,
    //  well short of anything that deforms the mesh.
    static const scalar orthonormalTol;

private:

    // Private Data

        word name_;                     // the coupling's name
        string host_;                   // solver's address
        label port_;                    // solver's port
        label timeout_;                 // seconds to retry a refused connection
        layout layout_;                 // what is exchanged

        //- Master only: the connection record (nodal, or modal with modes)
        autoPtr<kvc_nodal_t> kvc_;
        autoPtr<kvc_modal_t> modal_;

        //- The failure that ends the run (the library's, on the master,
        //  then every rank's)
        std::string lastLine_;


    // Private Member Functions

        static void sink(void* ctx, int stream, const char* text);

        //- Master: the record's connection and reference node, whichever
        //  record it is
        kvc_t& record();
        const kvc_rigid_t& rigid() const;
        kvc_rigid_t& rigid();

        //- Master: keeps the library's last failure (kvc_last_error)
        void failed();
        unsigned layoutFlags() const;

        //- Master: what is wrong with the record's poses ("" when sound)
        std::string poseFault(const std::string& where) const;

        //- Master: the labels' mismatch with the layout's ("" when none)
        std::string labelMismatch() const;

        //- Master: the record's poses into p
        void readPoses(poses& p) const;

        //- The master's outcome scattered: broken or refused end every
        //  rank with the master's line
        label agree(label state, const char* what);

        [[noreturn]] void broken(const char* what) const;


public:

    // Constructors

        //- Nothing connects yet.
        korvoConnection
        (
            const word& name,
            const string& host,
            const label port,
            const label timeout,
            const layout& l
        );

        korvoConnection(const korvoConnection&) = delete;
        void operator=(const korvoConnection&) = delete;


    //- Destructor: closes the connection
    ~korvoConnection();


    // Member Functions

        const layout& exchanged() const
        {
            return layout_;
        }

        //- Connects and negotiates (all ranks); FatalError when that fails.
        void connect();

        //- Takes the next poses into p (all ranks).  where ("step 2
        //  iteration 0") begins the message of an unsound pose or foreign
        //  labels, which end the run.  After gotNoData and gotEnd, p is
        //  as it was; after gotEnd the connection is closed.
        outcome receive(const std::string& where, poses& p);

        //- Sends the loads (all ranks, the master's values count): the
        //  reference node's F, M, the nodes' Fn, Mn and the modes'
        //  generalised forces p; last closes the solver's step.  FatalError
        //  when the connection breaks.
        void send
        (
            const vector& F,
            const vector& M,
            const UList<vector>& Fn,
            const UList<vector>& Mn,
            const bool last,
            const UList<scalar>& p = List<scalar>()
        );

        //- Closes the connection (the master's) and ends the run with line
        //  (after "korvoCoupling NAME: "); every rank calls it at the same
        //  point.
        [[noreturn]] void refuse(const std::string& line);

        //- Closes the connection (the master's), if open.
        void close();
};


// * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * //

} // End namespace Foam

// * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * //

#endif

// ************************************************************************* //
