/*---------------------------------------------------------------------------*\
Class
    Foam::korvoBody

Description
    One body of an OpenFOAM case coupled with the Korvo solver: a rigid body
    through the reference node of a nodal coupling without nodes, or a
    flexible surface moved by the solver's structural nodes (with or
    without the reference node as well).  It holds the pose, the loads and
    the state kept for a restart; its connection (korvoConnection) does the
    exchanges and, for a flexible surface, its node map (korvoNodeMap) ties
    the surface to the nodes.

    A modal surface (the dictionary's `modes` and `modeShapes`): the solver
    sends the modal coordinates q (and q', which the surface does not
    need; the record carries no q''), the surface moves by
    u = sum_i q_i phi_i, and the generalised forces
    p_i = sum_faces phi_i(c_f) . f_f go back.  The shapes phi_i come from
    the file (korvoModeShapes), carried to the patches' points and face
    centres by the node ties.  With the reference node the shapes are in
    its frame at t = 0 (positions from x0 along R0's axes) and ride on its
    motion:

        p = x + R (xi + sum_i q_i phi_i(xi)),   xi = R0^T (p0 - x0)
        p_i = sum_faces (R phi_i(xi_f)) . f_f

    and the reference node takes the patches' force and moment as a rigid
    body does.

    The body is an object of the mesh's registry, named after its
    korvoCoupling function object, so that a case may hold several and the
    motion solver finds its own by name.  Every rank takes part in each
    exchange, since the pose is sent to all of them and the loads are summed
    over all of them.

    An exchange is one iteration of the solver's step.  receive() opens it
    (called by the motion solver at every mesh update): it first sends the
    loads of an iteration still open in the same time step (REGULAR_DATA,
    the step goes on), then takes the next pose.  endStep() closes the step
    (called by the function object after every time step): the loads of the
    open iteration go out with the step end.  So with moveMeshOuterCorrectors
    each PIMPLE outer corrector is one iteration of the solver's step, and
    without it every time step is one.

    The loads are the patches' pressure and viscous forces as OpenFOAM's
    forces function object computes them, the moment taken about the
    reference node's current position; on a 2-D mesh those of the 2-D
    problem (the force in the plane, the moment about the normal), and a
    pose that would move the body out of the plane is refused.  The first
    pose, carried back one step by its velocities, must be within
    poseTolerance of the pose the run starts from.  Points the coupled
    patches share with a `clamp` patch stay still; shared with any other
    patch they are refused as the run starts.

    The solver's ES_ABORT ends the run in order (the time step in progress
    is finished and written).  The last pose and the count of exchanged
    steps are written with every time directory (uniform/korvoBody_<name>)
    and read back on a restart; with nodes also the poses the surface was
    tied in, from which a restart ties it again; with modes the mode count,
    the shapes' digest, the shapes' frame and the last q and q', from which
    a restart carries the shapes again and checks the solver's first q.

SourceFiles
    korvoBody.C
    korvoBodyDict.C
    korvoBodyNodes.C
    korvoBodyModes.C

\*---------------------------------------------------------------------------*/

#ifndef korvoBody_H
#define korvoBody_H

#include "regIOobject.H"
#include "fvMesh.H"
#include "wordRes.H"
#include "tensor.H"
#include "autoPtr.H"
#include "bitSet.H"
#include "pointFields.H"
#include "korvoConnection.H"
#include "korvoNodeMap.H"
#include "korvoOutput.H"
#include "korvoModeShapes.H"

// * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * //

namespace Foam
{

class korvoSurfaceForces;

/*---------------------------------------------------------------------------*\
                         Class korvoBody Declaration
\*---------------------------------------------------------------------------*/

class korvoBody
:
    public regIOobject
{
    // Private Data

        const fvMesh& mesh_;            // the body's mesh
        const word couplingName_;       // name of the korvoCoupling entry

        // Dictionary

            string host_;               // solver's address
            label port_;                // solver's port
            label connectTimeout_;      // seconds to retry a refused connection
            wordRes patches_;           // the body's patches (names or regexps)
            labelHashSet patchSet_;     // their indices
            labelHashSet clampSet_;     // patches whose shared points stay still
            vector x0_;                 // reference node's position at t = 0
            tensor R0_;                 // its orientation at t = 0 (global frame)
            word pName_;                // pressure field
            word UName_;                // velocity field
            word rhoName_;              // density field, or rhoInf
            scalar rhoInf_;             // density of an incompressible case
            scalar pRef_;               // reference pressure of the forces
            scalar poseTolerance_;      // first pose against the expected one
            korvoConnection::layout layout_;    // what is exchanged

        // The mesh

            bitSet clamped_;            // mesh points held still
            bool clampChecked_;         // the clamp patches' conditions checked
            label firstPatch_;          // the patch whose field opens an exchange
            boundBox surfaceBox_;       // the coupled patches' bounds (all ranks)
            bool planar_;               // a 2-D mesh (one empty direction)
            vector normal_;             // its normal (the empty direction)

        // State

            vector x_;                  // reference node's current position
            tensor R_;                  // its current orientation
            vector F_;                  // last force sent
            vector M_;                  // last moment sent (about x_)
            label steps_;               // time steps closed with the solver
            label iter_;                // iteration within the open step
            bool open_;                 // an iteration's loads are still owed
            bool ended_;                // the solver ended the run
            bool started_;              // the first pose has come
            label timeIndex_;           // time index of the open iteration
            word startTime_;            // the time the run starts from
            bool restarted_;            // the state was read from startTime_

        // Nodes

            List<vector> xn_;           // their current positions
            List<tensor> Rn_;           // their current orientations
            List<vector> Fn_;           // last forces sent
            List<vector> Mn_;           // last moments sent (about each node)
            autoPtr<korvoNodeMap> map_; // the ties' map (once tied)
            List<List<korvoNodeMap::tie>> pointTies_;   // per patch, per patch point
            List<List<korvoNodeMap::tie>> faceTies_;    // per patch, per patch face
            List<vectorField> p0_;      // per patch, its points when tied
            List<vector> savedX0_;      // restart: the poses the surface was
            List<tensor> savedR0_;      //  tied in (empty: tie at the first exchange)

        // Modes (korvoBodyModes.C)

            fileName shapeFile_;        // the mode shape table, expanded
            korvoModeShapes shapes_;    // the shapes at the structural points
            List<scalar> q_;            // the modal coordinates received last
            List<scalar> qp_;           // their rates
            List<scalar> pm_;           // the generalised forces sent last
            bool shaped_;               // the shapes are on the patches
            List<List<vectorField>> pointShapes_;   // per patch: per mode, per patch point
            List<List<vectorField>> faceShapes_;    // per patch: per mode, per patch face
            List<vectorField> xi_;      // per patch, its points in the body frame

        autoPtr<korvoConnection> connection_;   // the exchanges
        autoPtr<korvoSurfaceForces> forces_;    // made at the first loads
        autoPtr<korvoOutput> output_;           // files, log lines, VTK


    // Private Member Functions

        // Dictionary (korvoBodyDict.C)

            void readDict(const dictionary& dict);
            void readNodes(const dictionary& dict);
            void findSharedPoints(const dictionary& dict);

        void readState();
        void computeLoads();
        void sendLoads(bool last);

        //- On a 2-D mesh: what moves the body out of its plane in the
        //  poses p, naming the node; "" when nothing does.
        std::string planeFault(const korvoConnection::poses& p, const std::string& where) const;

        //- The first pose p carried back one step and compared with the
        //  pose the run starts from (x_, R_): what is wrong, naming both.
        std::string startFault(const korvoConnection::poses& p) const;

        //- On a 2-D mesh: the loads of the 2-D problem, force in the plane
        //  and moment about the normal.
        void planarLoads(vector& F, vector& M) const;

        // Nodes (korvoBodyNodes.C)

            //- Ties the surface to the nodes at their first poses (the
            //  reference node's at xRef1, RRef1), or on a restart at the
            //  saved poses it was tied in; refuses coincident ones.
            void makeTies(const vector& xRef1, const tensor& RRef1);
            void computeNodeLoads();

            //- Ends a restart whose saved state (uniform/) is not the
            //  dictionary's coupling: a FatalError naming the time and why.
            void refuseRestart(const std::string& why) const;

            //- Restart: the nodes' state saved in d (their count and labels,
            //  the poses they were tied in, their last poses); FatalError
            //  when the nodes are not the dictionary's.
            void readNodeState(const dictionary& d);

            //- The nodes' state, as readNodeState reads it back.
            void writeNodeState(Ostream& os) const;

        // Modes (korvoBodyModes.C)

            //- The modal entries and the shape file (FatalIOError on the
            //  first fault, before anything connects)
            void readModes(const dictionary& dict);
            //- On a 2-D mesh: no shape out of its plane (FatalIOError)
            void checkPlanarShapes(const dictionary& dict) const;
            //- The shapes on the patches' points and face centres (of the
            //  undeformed mesh on a restart)
            void makeShapes();
            //- The shapes' content (points and values, every bit): what a
            //  restart checks its file against
            std::string shapesDigest() const;
            //- Restart: the modal state saved in d (mode count, the shapes'
            //  digest, the frame of the shapes, the last q and q');
            //  FatalError when it is not the dictionary's coupling.
            void readModeState(const dictionary& d);
            //- The modal state, as readModeState reads it back.
            void writeModeState(Ostream& os) const;
            //- The first modal coordinates of a restart, carried back one
            //  step by their rates, against the saved ones: what is wrong
            //  ("" when they put the surface within poseTolerance of it).
            std::string modalStartFault(const korvoConnection::poses& p) const;
            tmp<vectorField> modalDisplacement(const label patchi) const;
            void computeModalLoads();


public:

    TypeName("korvoBody");


    // Constructors

        //- Checks the dictionary (FatalIOError on the first bad entry) and
        //  then connects and negotiates (FatalError when that fails).
        korvoBody(const fvMesh& mesh, const word& name, const dictionary& dict);

        korvoBody(const korvoBody&) = delete;
        void operator=(const korvoBody&) = delete;


    //- Destructor
    virtual ~korvoBody();


    // Selectors

        //- The body of that name, made and stored in the mesh's registry
        //  when it is not there yet.
        static korvoBody& New(const fvMesh& mesh, const word& name, const dictionary& dict);

        //- The body of that name; FatalError naming the missing function
        //  object when there is none.
        static korvoBody& lookup(const polyMesh& mesh, const word& name);


    // Member Functions

        //- Opens the next iteration: sends the loads still owed in this
        //  time step, then takes the next pose.  Once the solver has ended
        //  the run, the pose stays as it was.
        void receive();

        //- Closes the time step: sends the owed loads with the step end.
        //  FatalError when the step took no pose (no motion solver).
        void endStep();

        const labelHashSet& patchSet() const { return patchSet_; }
        const vector& x0() const { return x0_; }
        const tensor& R0() const { return R0_; }
        const vector& x() const { return x_; }
        const tensor& R() const { return R_; }
        bool ended() const { return ended_; }

        //- The mesh points the coupled patches share with a `clamp`
        //  patch: they stay where they are.
        const bitSet& clamped() const { return clamped_; }

        //- Checks, once, that pointDisplacement holds the clamped points
        //  still on their other patch too (fixedValue 0): FatalError else.
        void checkClamp(const pointVectorField& pd);

        //- A flexible surface moved by nodes (the dictionary has `nodes`).
        bool nodal() const { return layout_.nNodes > 0; }

        //- A modal surface (the dictionary has `modes`).
        bool modal() const { return layout_.nModes > 0; }

        //- A surface korvoNodalDisplacement moves: by nodes or by modes.
        bool flexible() const { return nodal() || modal(); }

        //- The modal coordinates received last, the generalised forces
        //  sent last.
        const List<scalar>& q() const { return q_; }
        const List<scalar>& generalisedForces() const { return pm_; }

        //- The lowest index of the patches: its point field opens each
        //  exchange.
        label firstPatch() const { return firstPatch_; }

        //- The displacement (from the points at the first exchange) of
        //  patch patchi's points, in its meshPoints order; zero before the
        //  first exchange and at clamped points.
        tmp<vectorField> patchDisplacement(const label patchi) const;

        virtual bool writeData(Ostream& os) const;
};


// * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * //

} // End namespace Foam

// * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * //

#endif

// ************************************************************************* //
