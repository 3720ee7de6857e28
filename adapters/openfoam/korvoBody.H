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

    A modal surface (the dictionary's `modes` and `modeShapes`): the solver
    sends the modal coordinates q (and q', which the surface does not
    need), the surface moves by u = sum_i q_i phi_i, and the generalised
    forces p_i = sum_faces phi_i(c_f) . f_f go back.  The shapes phi_i come
    from the file (korvoModeShapes), carried to the patches' points and
    face centres by the node ties.  With the reference node the shapes are
    in its frame at t = 0 (positions from x0 along R0's axes) and ride on
    its motion:

        p = x + R (xi + sum_i q_i phi_i(xi)),   xi = R0^T (p0 - x0)
        p_i = sum_faces (R phi_i(xi_f)) . f_f

    and the reference node takes the patches' force and moment as a rigid
    body does.
\*---------------------------------------------------------------------------*/

#ifndef korvoBody_H
#define korvoBody_H

#include "regIOobject.H"
#include "fvMesh.H"
#include "wordRes.H"
#include "tensor.H"
#include "autoPtr.H"
#include "korvoModeShapes.H"

#include <memory>
#include <string>
#include <vector>

struct kvc_nodal_t;
struct kvc_modal_t;
struct kvc_t;
struct kvc_rigid_t;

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
        exchangeRefused = 3     // the solver's node labels are not the dictionary's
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
    vector x0_;                     // reference node's position at t = 0
    tensor R0_;                     // its orientation at t = 0 (global frame)
    word pName_;                    // pressure field
    word UName_;                    // velocity field
    word rhoName_;                  // density field, or rhoInf
    scalar rhoInf_;                 // density of an incompressible case
    scalar pRef_;                   // reference pressure of the forces
    bool refnode_;                  // the reference node is exchanged
    label nNodes_;                  // structural nodes (0: a rigid body)
    labelList labels_;              // their labels (empty: none exchanged)
    rotationForm rot_;              // the nodes' orientation layout
    rotationForm refRot_;           // the reference node's
    label firstPatch_;              // the patch whose field opens an exchange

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
    List<vector> Fn_;               // last forces sent
    List<vector> Mn_;               // last moments sent (about each node)
    bool tied_;                     // the ties are made
    std::vector<std::vector<tie>> pointTies_;   // per patch index, per patch point
    std::vector<std::vector<tie>> faceTies_;    // per patch index, per patch face
    std::vector<vectorField> p0_;   // per patch index, its points when tied

    // Modes (korvoBodyModes.C)
    label nModes_;                  // modes (0: none)
    fileName shapeFile_;            // the mode shape table, expanded
    korvoModeShapes shapes_;        // the shapes at the structural points
    List<scalar> q_;                // the modal coordinates received last
    List<scalar> pm_;               // the generalised forces sent last
    bool shaped_;                   // the shapes are on the patches
    std::vector<List<vectorField>> pointShapes_;   // per patch index: per mode, per patch point
    std::vector<List<vectorField>> faceShapes_;    // per patch index: per mode, per patch face
    std::vector<vectorField> xi_;   // per patch index, its points in the body frame

    // Master only
    std::unique_ptr<kvc_nodal_t> kvc_;  // the connection record (no modes)
    std::unique_ptr<kvc_modal_t> modal_;    // the connection record (modes)
    std::string lastLine_;          // the library's last line: a failed call's message

    autoPtr<korvoSurfaceForces> forces_;        // made at the first loads

    void readDict(const dictionary& dict);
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
    void makeTies(const vector& xRef1, const tensor& RRef1);
    void computeNodeLoads();
    void sendLoads(bool last);
    // The connection, whichever record holds it (master only)
    kvc_t& connection() const;
    kvc_rigid_t& rigid() const;
    int getMotion();
    int putForces(bool last);
    void disconnect();
    // Modes (korvoBodyModes.C)
    void readModes(const dictionary& dict);
    void readModalCoordinates(List<scalar>& q) const;
    void makeShapes();
    tmp<vectorField> modalDisplacement(const label patchi) const;
    void computeModalLoads();
    void writeModalLoads() const;
    [[noreturn]] void broken(const char* what) const;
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
    const vector& x0() const { return x0_; }
    const tensor& R0() const { return R0_; }
    const vector& x() const { return x_; }
    const tensor& R() const { return R_; }
    bool ended() const { return ended_; }

    //- A flexible surface moved by nodes (the dictionary has `nodes`).
    bool nodal() const { return nNodes_ > 0; }
    //- A modal surface (the dictionary has `modes`).
    bool modal() const { return nModes_ > 0; }
    //- A surface whose patches korvoNodalDisplacement moves: nodes or modes.
    bool flexible() const { return nodal() || modal(); }
    //- The modal coordinates received last, and the generalised forces sent.
    const List<scalar>& q() const { return q_; }
    const List<scalar>& generalisedForces() const { return pm_; }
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
