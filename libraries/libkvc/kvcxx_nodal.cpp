/*
** kvcxx_nodal.cpp: KVCNodal, a nodal coupling as an object.
**
** The life-cycle operations map onto kvc_nodal_init, the negotiation
** request, get_motion, put_forces and destroy; the per-node accessors give
** 1-based, checked access to the arrays the library points into its one
** node buffer.
*/
#include "kvcxx.h"

#include <cstdlib>
#include <cstring>

#include "kvcxx_int.h"

// Zeroes the whole C record, so its pointers are null and its counts zero until Initialize lays it
// out.
KVCNodal::KVCNodal()
{
    std::memset(&nodal, 0, sizeof nodal);
}

KVCNodal::KVCNodal(Rot refnoderot, unsigned int nodes, bool labels, Rot rot, bool accels)
{
    std::memset(&nodal, 0, sizeof nodal);
    // A constructor has no result to hand back, so a refused layout ends the program here instead
    // of leaving an object that looks usable but is still NOT_INITIALIZED.
    if (Initialize(refnoderot, nodes, labels, rot, accels) != 0) {
        std::abort();
    }
}

KVCNodal::~KVCNodal()
{
    // Inside a destructor the call resolves to this class's own Close. In READY it destroys the
    // record and moves to CLOSED, which keeps the branch below from destroying it a second time;
    // in any other state it does nothing.
    Close();
    /* Before READY the coupling may already hold the node buffer
    ** (INITIALIZED) and a socket (CONNECTED, or a failed connect attempt):
    ** release them too, so that a run given up early leaks nothing.  The
    ** library undoes only what the record's own set-up did: a coupling
    ** never connected releases its buffer and nothing else, and leaves the
    ** socket layer of every other coupling in the process alone. */
    if (GetStatus() == INITIALIZED || GetStatus() == CONNECTED) {
        kvc_nodal_destroy(&nodal);
    }
}

kvc_t *KVCNodal::GetBasePtr() const
{
    return &nodal.kvc;
}

kvc_refnode_head_t *KVCNodal::GetRefNodePtr() const
{
    // The cast relies on kvc_nodal_t starting with the connection record followed directly by the
    // reference-node block, as kvc_refnode_head_t declares them. Reordering the head of either
    // struct would make the KVCBase accessors read the wrong memory.
    return reinterpret_cast<kvc_refnode_head_t *>(&nodal);
}

KVCType KVCNodal::GetType() const
{
    return KVC_NODAL;
}

int KVCNodal::Initialize(Rot refnoderot, unsigned int nodes, bool labels, Rot rot, bool accels)
{
    // Laying out a live record again would wipe the pointers to its buffer. CLOSED is refused as
    // well, so an object serves one coupling only.
    if (GetStatus() != NOT_INITIALIZED) {
        return -1;
    }
    // Repeats the constructor's clearing because a failed earlier attempt keeps NOT_INITIALIZED
    // and may have left values behind; a retry starts from zero again.
    std::memset(&nodal, 0, sizeof nodal);
    // Packs both orientations into one word: the reference node's code shifted up by four bits,
    // the nodes' code in the low bits. Codes 2 and 1, for example, would give 0x21.
    unsigned word = ((static_cast<unsigned>(refnoderot) & KVC_ROT_MASK) << 4) | static_cast<unsigned>(rot);
    int rc = kvc_nodal_init(&nodal, refnoderot != NONE, nodes, labels, word, accels);
    if (rc == 0) {
        SetStatus(INITIALIZED);
    }
    return rc;
}

int KVCNodal::Negotiate() const
{
    if (GetStatus() != CONNECTED) {
        return -1;
    }
    int rc = kvc_nodal_negotiate_request(&nodal);
    // On failure the state stays CONNECTED, so the destructor still releases the buffer and the
    // socket.
    if (rc == 0) {
        SetStatus(READY);
    }
    return rc;
}

int KVCNodal::PutForces(bool last) const
{
    if (GetStatus() != READY) {
        return -1;
    }
    return kvc_nodal_put_forces(&nodal, last ? 1 : 0);
}

int KVCNodal::GetMotion() const
{
    if (GetStatus() != READY) {
        return -1;
    }
    // A nonzero result does not change the state: the object stays READY, and Close is still
    // accepted afterwards.
    return kvc_nodal_get_motion(&nodal);
}

int KVCNodal::Close() const
{
    if (GetStatus() != READY) {
        return -1;
    }
    int rc = kvc_nodal_destroy(&nodal);
    // The state moves to CLOSED whatever kvc_nodal_destroy returned; staying READY would let the
    // destructor destroy the same record again.
    SetStatus(CLOSED);
    return rc;
}

/* ---- Per node ---------------------------------------------------------- */

double *KVCNodal::NodeValue(double *a, uint32_t n, uint8_t i) const
{
    // Must come before the arithmetic: n is unsigned, so n = 0 would wrap to a huge offset. With
    // no nodes, every n fails here.
    KVCXX_RANGE(n >= 1 && n <= nodal.nodes);
    KVCXX_RANGE(i >= 1 && i <= 3);
    // Node 2, component 3 gives 3 * 1 + 2 = 5, the sixth value of the array. Widening to size_t
    // before multiplying keeps large node numbers from overflowing 32 bits.
    return a + 3 * static_cast<size_t>(n - 1) + (i - 1U);
}

unsigned int KVCNodal::GetNodes() const
{
    // Compares by the order of the Status values, so the count can be asked for before the
    // connection exists; CLOSED passes too.
    KVCXX_REQUIRE(GetStatus() >= INITIALIZED);
    return nodal.nodes;
}

const uint32_t *KVCNodal::GetKinematicsLabel() const
{
    KVCXX_REQUIRE_READY();
    KVCXX_REQUIRE(bLabels());
    // Points into the record's own buffer, so the caller must neither free it nor use it after
    // Close.
    return nodal.n_k_labels;
}

const double *KVCNodal::GetX() const
{
    KVCXX_REQUIRE_READY();
    return nodal.n_k_x;
}

const double *KVCNodal::GetR() const
{
    KVCXX_REQUIRE_READY();
    KVCXX_REQUIRE(GetRot() == MAT);
    return nodal.n_k_r;
}

const double *KVCNodal::GetTheta() const
{
    KVCXX_REQUIRE_READY();
    KVCXX_REQUIRE(GetRot() == THETA);
    return nodal.n_k_theta;
}

const double *KVCNodal::GetEuler123() const
{
    KVCXX_REQUIRE_READY();
    KVCXX_REQUIRE(GetRot() == EULER_123);
    return nodal.n_k_euler_123;
}

const double *KVCNodal::GetXP() const
{
    KVCXX_REQUIRE_READY();
    return nodal.n_k_xp;
}

const double *KVCNodal::GetOmega() const
{
    KVCXX_REQUIRE_READY();
    // The angular velocity goes with every orientation form, hence a test against NONE rather than
    // for one particular form.
    KVCXX_REQUIRE(GetRot() != NONE);
    return nodal.n_k_omega;
}

const double *KVCNodal::GetXPP() const
{
    KVCXX_REQUIRE_READY();
    KVCXX_REQUIRE(bAccelerations());
    return nodal.n_k_xpp;
}

const double *KVCNodal::GetOmegaP() const
{
    KVCXX_REQUIRE_READY();
    // Two separate checks, so that the message names the condition that failed.
    KVCXX_REQUIRE(GetRot() != NONE);
    KVCXX_REQUIRE(bAccelerations());
    return nodal.n_k_omegap;
}

/* The node addresses are not range-checked: the caller keeps n in range,
** and n = GetNodes() + 1 gives the address just past the array. */
const double *KVCNodal::GetX(uint32_t n) const
{
    // The overload without arguments makes the state check. Node 3 starts at offset 6.
    return GetX() + 3 * static_cast<size_t>(n - 1);
}

const double *KVCNodal::GetR(uint32_t n) const
{
    // A matrix takes nine values per node, so node 2 starts at offset 9.
    return GetR() + 9 * static_cast<size_t>(n - 1);
}

const double *KVCNodal::GetTheta(uint32_t n) const
{
    return GetTheta() + 3 * static_cast<size_t>(n - 1);
}

const double *KVCNodal::GetEuler123(uint32_t n) const
{
    return GetEuler123() + 3 * static_cast<size_t>(n - 1);
}

const double *KVCNodal::GetXP(uint32_t n) const
{
    return GetXP() + 3 * static_cast<size_t>(n - 1);
}

const double *KVCNodal::GetOmega(uint32_t n) const
{
    return GetOmega() + 3 * static_cast<size_t>(n - 1);
}

const double *KVCNodal::GetXPP(uint32_t n) const
{
    return GetXPP() + 3 * static_cast<size_t>(n - 1);
}

const double *KVCNodal::GetOmegaP(uint32_t n) const
{
    return GetOmegaP() + 3 * static_cast<size_t>(n - 1);
}

const double &KVCNodal::X(uint32_t n, uint8_t i) const
{
    KVCXX_REQUIRE_READY();
    // The state is checked first and the indices last, so a call in the wrong state gets its
    // message even when the index is bad too.
    return *NodeValue(nodal.n_k_x, n, i);
}

const double &KVCNodal::XP(uint32_t n, uint8_t i) const
{
    KVCXX_REQUIRE_READY();
    return *NodeValue(nodal.n_k_xp, n, i);
}

const double &KVCNodal::R(uint32_t n, uint8_t i, uint8_t j) const
{
    KVCXX_REQUIRE_READY();
    KVCXX_REQUIRE(GetRot() == MAT);
    KVCXX_RANGE(n >= 1 && n <= nodal.nodes);
    KVCXX_RANGE(i >= 1 && i <= 3);
    KVCXX_RANGE(j >= 1 && j <= 3);
    // Rows vary fastest. For node 2, element (1, 3) is at 9 + 0 + 6 = 15 and element (3, 1) at 9 +
    // 2 + 0 = 11.
    return nodal.n_k_r[9 * static_cast<size_t>(n - 1) + (i - 1U) + 3U * (j - 1U)];
}

const double &KVCNodal::Theta(uint32_t n, uint8_t i) const
{
    KVCXX_REQUIRE_READY();
    KVCXX_REQUIRE(GetRot() == THETA);
    return *NodeValue(nodal.n_k_theta, n, i);
}

const double &KVCNodal::Euler123(uint32_t n, uint8_t i) const
{
    KVCXX_REQUIRE_READY();
    KVCXX_REQUIRE(GetRot() == EULER_123);
    return *NodeValue(nodal.n_k_euler_123, n, i);
}

const double &KVCNodal::Omega(uint32_t n, uint8_t i) const
{
    KVCXX_REQUIRE_READY();
    KVCXX_REQUIRE(GetRot() != NONE);
    return *NodeValue(nodal.n_k_omega, n, i);
}

const double &KVCNodal::XPP(uint32_t n, uint8_t i) const
{
    KVCXX_REQUIRE_READY();
    KVCXX_REQUIRE(bAccelerations());
    return *NodeValue(nodal.n_k_xpp, n, i);
}

const double &KVCNodal::OmegaP(uint32_t n, uint8_t i) const
{
    KVCXX_REQUIRE_READY();
    KVCXX_REQUIRE(GetRot() != NONE);
    KVCXX_REQUIRE(bAccelerations());
    return *NodeValue(nodal.n_k_omegap, n, i);
}

uint32_t KVCNodal::GetKinematicsLabel(uint32_t n) const
{
    KVCXX_REQUIRE_READY();
    KVCXX_REQUIRE(bLabels());
    KVCXX_RANGE(n >= 1 && n <= nodal.nodes);
    return nodal.n_k_labels[n - 1];
}

// Gives the same value under the same checks as GetKinematicsLabel(n), by value, so the received
// label cannot be changed through it.
uint32_t KVCNodal::KinematicsLabel(uint32_t n) const
{
    KVCXX_REQUIRE_READY();
    KVCXX_REQUIRE(bLabels());
    KVCXX_RANGE(n >= 1 && n <= nodal.nodes);
    return nodal.n_k_labels[n - 1];
}

uint32_t *KVCNodal::GetDynamicsLabel() const
{
    KVCXX_REQUIRE_READY();
    KVCXX_REQUIRE(bLabels());
    return nodal.n_d_labels;
}

const uint32_t &KVCNodal::DynamicsLabel(uint32_t n) const
{
    KVCXX_REQUIRE_READY();
    KVCXX_REQUIRE(bLabels());
    KVCXX_RANGE(n >= 1 && n <= nodal.nodes);
    return nodal.n_d_labels[n - 1];
}

uint32_t &KVCNodal::DynamicsLabel(uint32_t n)
{
    // The cast to const selects the checking overload; without it this function would call itself
    // forever. Removing const afterwards is sound because the label lies in the library's writable
    // buffer. A failed check names the const overload in its message.
    return const_cast<uint32_t &>(static_cast<const KVCNodal *>(this)->DynamicsLabel(n));
}

double *KVCNodal::GetF() const
{
    KVCXX_REQUIRE_READY();
    // Writable although the method is const: the caller fills this array in place before
    // PutForces.
    return nodal.n_d_f;
}

double *KVCNodal::GetM() const
{
    KVCXX_REQUIRE_READY();
    KVCXX_REQUIRE(GetRot() != NONE);
    return nodal.n_d_m;
}

double *KVCNodal::GetF(uint32_t n) const
{
    KVCXX_REQUIRE_READY();
    // Unlike GetX(n), this address is range-checked, so n = GetNodes() + 1 aborts instead of
    // giving the end of the array.
    KVCXX_RANGE(n >= 1 && n <= nodal.nodes);
    return nodal.n_d_f + 3 * static_cast<size_t>(n - 1);
}

double *KVCNodal::GetM(uint32_t n) const
{
    KVCXX_REQUIRE_READY();
    KVCXX_REQUIRE(GetRot() != NONE);
    KVCXX_RANGE(n >= 1 && n <= nodal.nodes);
    return nodal.n_d_m + 3 * static_cast<size_t>(n - 1);
}

const double &KVCNodal::F(uint32_t n, uint8_t i) const
{
    KVCXX_REQUIRE_READY();
    return *NodeValue(nodal.n_d_f, n, i);
}

double &KVCNodal::F(uint32_t n, uint8_t i)
{
    // Goes through the const overload for its checks, as DynamicsLabel(n) does.
    return const_cast<double &>(static_cast<const KVCNodal *>(this)->F(n, i));
}

const double &KVCNodal::M(uint32_t n, uint8_t i) const
{
    KVCXX_REQUIRE_READY();
    // Moments exist only for nodes that carry an orientation; the writable overload below inherits
    // this check.
    KVCXX_REQUIRE(GetRot() != NONE);
    return *NodeValue(nodal.n_d_m, n, i);
}

double &KVCNodal::M(uint32_t n, uint8_t i)
{
    return const_cast<double &>(static_cast<const KVCNodal *>(this)->M(n, i));
}
