/*---------------------------------------------------------------------------*\
    korvoBody: one body of an OpenFOAM case coupled with the Korvo solver:
    a rigid body through the reference node of a nodal coupling without
    nodes, or a flexible surface moved by the solver's structural nodes
    (with or without the reference node as well).

    The body is an object of the mesh's registry, named after its
    korvoCoupling function object, so that a case may hold several and the
    motion solver finds its own by name.  The master rank holds the
    connection; every rank takes part in each exchange, since the pose is
    sent to all of them and the loads are summed over all of them.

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
    reference node's current position.

    The solver's ES_ABORT ends the run in order (the time step in progress
    is finished and written); a broken connection is a FatalError naming
    the solver's address and the library's message.  The last pose and the
    count of exchanged steps are written with every time directory
    (uniform/korvoBody_<name>) and read back on a restart.

    A flexible surface (the dictionary's `nodes`): at the first exchange
    every point of the patches, and every face centre, is tied to the three
    nodes nearest to it, with modified Shepard weights that fall to zero at
    the fourth nearest (so a weight changes continuously as the set of
    nearest nodes changes), each node by a rigid link that follows its
    position and orientation:

        p = sum_i w_i (x_i + R_i R0_i^T (p0 - x0_i)),   sum_i w_i = 1

    A rigid motion of all nodes moves every point exactly with it.  Face
    forces f at centres c go to the same nodes with the same weights,
    F_i += w_i f and M_i += w_i (c - x_i) x f, so the nodes' total force and
    total moment about any point are the surface's.  The poses (x0_i, R0_i)
    are those of the first exchange, carried back to t = 0 with the
    reference node's motion since then when it is exchanged (the nodes'
    offsets in its frame taken as constant over that first step).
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

#include <memory>
#include <string>
#include <vector>

struct kvc_nodal_t;

namespace Foam
{

class korvoSurfaceForces;

class korvoBody
:
    public regIOobject
{
public:

    //- What the last exchange with the solver gave, as every rank sees it.
    enum exchangeState
    {
        exchangeOk = 0,         // a pose came (or the loads went)
        exchangeEnded = 1,      // the solver sent ES_ABORT: the run ends
        exchangeBroken = 2,     // the connection failed
        exchangeRefused = 3     // node labels not the dictionary's, or a pose unsound
    };

    //- Layout of an orientation in the solver's record.
    enum rotationForm
    {
        rotNone = 0,            // nodes without orientation
        rotMatrix = 1,          // orientation matrix
        rotVector = 2,          // rotation vector
        rotEuler123 = 3         // Euler angles 1-2-3
    };

    //- A point's (or face centre's) tie to its nodes.
    struct tie
    {
        label node[3];          // the nodes, by index
        scalar w[3];            // their weights, summing to 1 (0 for unused)
        vector d[3];            // offsets in each node's frame at t = 0
    };

private:

    const fvMesh& mesh_;            // the body's mesh
    word couplingName_;             // name of the korvoCoupling entry

    // Dictionary
    string host_;                   // solver's address
    label port_;                    // solver's port
    label connectTimeout_;          // seconds to retry a refused connection
    wordRes patches_;               // the body's patches (names or regexps)
    labelHashSet patchSet_;         // their indices
    labelHashSet clampSet_;         // patches whose shared points are held still
    bitSet clamped_;                // mesh points held still (shared with clampSet_)
    bool clampChecked_;             // the clamp patches' conditions were checked
    vector x0_;                     // reference node's position at t = 0
    tensor R0_;                     // its orientation at t = 0 (global frame)
    word pName_;                    // pressure field
    word UName_;                    // velocity field
    word rhoName_;                  // density field, or rhoInf
    scalar rhoInf_;                 // density of an incompressible case
    scalar pRef_;                   // reference pressure of the forces
    bool refnode_;                  // the reference node is exchanged
    label nNodes_;                  // structural nodes (0: a rigid body)
    std::vector<uint32_t> labels_;  // their labels (empty: none exchanged)
    rotationForm rot_;              // the nodes' orientation layout
    rotationForm refRot_;           // the reference node's
    label firstPatch_;              // the patch whose field opens an exchange
    scalar poseTolerance_;          // how far the first pose may put the surface from the expected one
    boundBox surfaceBox_;           // the coupled patches' bounds (all ranks), undeformed
    bool started_;                  // master: the first pose has come (and was compared)
    word startTime_;                // the time the run starts from
    bool planar_;                   // a 2-D mesh (one empty direction)
    vector normal_;                 // its normal (the empty direction)

    // State
    vector x_;                      // reference node's current position
    tensor R_;                      // its current orientation
    vector F_;                      // last force sent
    vector M_;                      // last moment sent (about x_)
    label steps_;                   // time steps closed with the solver
    label iter_;                    // iteration within the open step
    bool open_;                     // an iteration's loads are still owed
    bool ended_;                    // the solver ended the run
    label timeIndex_;               // time index of the open iteration

    // Nodes
    List<vector> xn_;               // their current positions
    List<tensor> Rn_;               // their current orientations
    List<vector> x0n_;              // their positions at t = 0 (once tied)
    List<tensor> R0n_;              // their orientations at t = 0 (once tied)
    List<vector> Fn_;               // last forces sent
    List<vector> Mn_;               // last moments sent (about each node)
    bool tied_;                     // the ties are made
    std::vector<std::vector<tie>> pointTies_;   // per patch index, per patch point
    std::vector<std::vector<tie>> faceTies_;    // per patch index, per patch face
    std::vector<vectorField> p0_;   // per patch index, its points when tied

    // Master only
    std::unique_ptr<kvc_nodal_t> kvc_;  // the connection record
    std::string lastLine_;          // the library's last line: a failed call's message

    autoPtr<korvoSurfaceForces> forces_;        // made at the first loads

    void readDict(const dictionary& dict);
    void findSharedPoints(const dictionary& dict);
    void readState();
    void connect();
    void computeLoads();
    // Nodes (korvoBodyNodes.C)
    void readNodes(const dictionary& dict);
    unsigned layoutFlags() const;
    void readPose(FixedList<scalar, 12>& pose) const;
    void readNodePoses(List<scalar>& poses) const;
    void writeNodeLoads() const;
    std::string labelMismatch() const;
    //- What is wrong with the poses just received (iteration iter of the
    //  open step), naming the node; "" when they are sound.
    std::string poseFault(label iter) const;
    //- On a 2-D mesh: what moves the body out of its plane in the poses
    //  received (reference node pose, nodes' poses), naming the node; "".
    std::string planeFault
    (
        const FixedList<scalar, 12>& pose,
        const List<scalar>& poses,
        label iter
    ) const;
    //- The first pose of the run (pose, from the master's record with its
    //  velocities) carried back one step and compared with the pose the
    //  run starts from (x_, R_): what is wrong, naming both, or "".
    std::string startFault(const FixedList<scalar, 12>& pose) const;
    //- On a 2-D mesh: the loads of the 2-D problem, force in the plane and
    //  moment about the normal.
    void planarLoads(vector& F, vector& M) const;
    void makeTies(const vector& xRef1, const tensor& RRef1);
    void computeNodeLoads();
    void sendLoads(bool last);
    [[noreturn]] void broken(const char* what) const;
    //- Closes the connection (the master's) and ends the run with line;
    //  every rank calls it at the same point.
    [[noreturn]] void refuse(const std::string& line);
    //- The master's outcome of an exchange, scattered; a broken connection,
    //  or node labels that are not the dictionary's (the connection closed
    //  first), end every rank with the master's failure line.
    label agree(label state, const char* what);
    static void sink(void* ctx, int stream, const char* text);

public:

    TypeName("korvoBody");

    //- Checks the dictionary (FatalIOError on the first bad entry) and
    //  then connects and negotiates (FatalError when that fails).
    korvoBody(const fvMesh& mesh, const word& name, const dictionary& dict);

    ~korvoBody();

    //- The body of that name, made and stored in the mesh's registry when
    //  it is not there yet.
    static korvoBody& New(const fvMesh& mesh, const word& name, const dictionary& dict);

    //- The body of that name; FatalError naming the missing function
    //  object when there is none.
    static korvoBody& lookup(const polyMesh& mesh, const word& name);

    //- Opens the next iteration: sends the loads still owed in this time
    //  step, then takes the next pose.  Once the solver has ended the run,
    //  the pose stays as it was.
    void receive();

    //- Closes the time step: sends the owed loads with the step end.
    //  FatalError when the step took no pose (no motion solver of the body).
    void endStep();

    const labelHashSet& patchSet() const { return patchSet_; }
    //- The mesh points the coupled patches share with a `clamp` patch:
    //  they stay where they are.
    const bitSet& clamped() const { return clamped_; }
    //- Checks, once, that pointDisplacement holds the clamped points still
    //  on their other patch too (fixedValue 0 there): FatalError otherwise.
    void checkClamp(const pointVectorField& pd);
    const vector& x0() const { return x0_; }
    const tensor& R0() const { return R0_; }
    const vector& x() const { return x_; }
    const tensor& R() const { return R_; }
    bool ended() const { return ended_; }

    //- A flexible surface moved by nodes (the dictionary has `nodes`).
    bool nodal() const { return nNodes_ > 0; }
    //- The lowest index of the patches: its point field opens each exchange.
    label firstPatch() const { return firstPatch_; }
    //- The displacement (from the points at the first exchange) of patch
    //  patchi's points, in its meshPoints order; zero before the first
    //  exchange.
    tmp<vectorField> patchDisplacement(const label patchi) const;

    virtual bool writeData(Ostream& os) const;
};

} // End namespace Foam

#endif
