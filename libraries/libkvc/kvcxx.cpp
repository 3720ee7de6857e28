/*
** kvcxx.cpp: KVCBase, the part of the object interface that nodal and
** modal couplings share: the life-cycle state, the options held in the
** connection record, the connect step, and the checked accessors of the
** flag word and of the reference-node block.
**
** The base reaches the embedded record only through the virtual
** GetBasePtr()/GetRefNodePtr(); both records begin with the same
** connection record and reference-node block, so one set of accessors
** serves both classes.
*/
#include "kvcxx.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "kvcxx_int.h"

// Rigid() adds the common head's offset to the address of either record; if kvcr sat elsewhere in
// one of them, the reference-node accessors would read other memory, so the build stops instead.
static_assert(offsetof(kvc_nodal_t, kvcr) == offsetof(kvc_refnode_head_t, kvcr),
              "the nodal record must begin with the common head");
static_assert(offsetof(kvc_modal_t, kvcr) == offsetof(kvc_refnode_head_t, kvcr),
              "the modal record must begin with the common head");

void kvcxx_assert_fail(const char *cond, unsigned line, const char *func)
{
    // abort() need not flush buffered streams, so lines already printed are pushed out first and
    // appear before the failure message.
    std::fflush(stdout);
    std::fprintf(stderr, "kvcxx.cpp:%u: %s: Assertion `%s' failed.\n", line, func, cond);
    std::fflush(stderr);
    std::abort();
}

void kvcxx_range_fail()
{
    std::abort();
}

// This class's own code moves the status only to CONNECTED; Init(host, port) refuses until
// something has called SetStatus(INITIALIZED).
KVCBase::KVCBase() : status(NOT_INITIALIZED) {}

KVCBase::~KVCBase() = default;

void KVCBase::SetTimeout(int seconds)
{
    GetBasePtr()->timeout = seconds;
}

void KVCBase::SetVerbose(bool on)
{
    GetBasePtr()->verbose = on ? 1 : 0;
}

void KVCBase::SetDataAndNext(bool on)
{
    GetBasePtr()->data_and_next = on ? 1 : 0;
}

bool KVCBase::bVerbose() const
{
    return GetBasePtr()->verbose != 0;
}

bool KVCBase::bDataAndNext() const
{
    return GetBasePtr()->data_and_next != 0;
}

KVCBase::Status KVCBase::GetStatus() const
{
    return status;
}

// Can be const only because status is a mutable member; a const method may therefore advance the
// life cycle.
void KVCBase::SetStatus(Status s) const
{
    status = s;
}

uint8_t KVCBase::GetCmd() const
{
    return GetBasePtr()->cmd;
}

// Connects nothing: returns -1 whatever the argument and leaves the status and the record as they
// were.
int KVCBase::Init(const char *)
{
    return -1;
}

// Success moves the status to CONNECTED, so a second call is then refused with -1. A failed
// connect leaves it at INITIALIZED, which is what lets the caller try again, and hands back the
// code of kvc_inet_init unchanged.
int KVCBase::Init(const char *host, unsigned short port)
{
    if (GetStatus() != INITIALIZED) {
        return -1;
    }
    /* A failed attempt leaves its socket open in the record and the socket
    ** layer started; a new attempt would overwrite the handle and count a
    ** second start-up, so what the last one set up is undone first. */
    kvc_t *kvc = GetBasePtr();
    // Either flag alone is enough to call for the clean-up; with neither set there is nothing to
    // undo and the record is used as it is.
    if (kvc->sock_flags & (KVC_SF_OWN_SOCKET | KVC_SF_WSA_STARTED)) {
        kvc_destroy(kvc);
    }
    int rc = kvc_inet_init(kvc, host, port);
    if (rc == 0) {
        SetStatus(CONNECTED);
    }
    return rc;
}

// The two states are tested by name, not by order, so in any other state the call returns -1
// without touching the socket.
int KVCBase::KeepAlive(int idle, int interval, int count)
{
    if (GetStatus() != CONNECTED && GetStatus() != READY) {
        return -1;
    }
    return kvc_keepalive(GetBasePtr(), idle, interval, count);
}

// Asks the virtual GetRefNodePtr() anew on each call and returns a writable pointer even from a
// const object; the const accessors that hand out forces and moments depend on that.
kvc_rigid_t *KVCBase::Rigid() const
{
    /* Computed from the head's address so that the access goes to the
    ** record's own kvc_rigid_t member. */
    char *head = reinterpret_cast<char *>(GetRefNodePtr());
    return reinterpret_cast<kvc_rigid_t *>(head + offsetof(kvc_refnode_head_t, kvcr));
}

uint32_t KVCBase::Flags() const
{
    return Rigid()->flags;
}

// k counts doubles from the start of the buffer and is not checked for -1, so callers must first
// require the flags that give the block a place. With labels r_k_x is 8 / 8 = 1, and X(2) reads
// double 1 + 1 = 2.
double *KVCBase::RefValue(int32_t k, unsigned off) const
{
    return &Rigid()->r_ptr.double_r_ptr[k + off];
}

// The flag word can be asked for before connecting; the >= relies on the order of the Status
// enumerators. The cast holds only while the Rot enumerators equal the KVC_ROT codes.
KVCBase::Rot KVCBase::GetRot() const
{
    KVCXX_REQUIRE(GetStatus() >= INITIALIZED);
    return static_cast<Rot>(Flags() & KVC_ROT_MASK);
}

bool KVCBase::bRefNode() const
{
    KVCXX_REQUIRE(GetStatus() >= INITIALIZED);
    return (Flags() & KVC_REF_NODE) != 0;
}

// Shifting down by 4 undoes the shift kvc_rigid_init applies when it gives the reference node the
// nodes' code, so the result compares with the same Rot values as GetRot().
KVCBase::Rot KVCBase::GetRefNodeRot() const
{
    KVCXX_REQUIRE(GetStatus() >= INITIALIZED);
    return static_cast<Rot>((Flags() & KVC_REF_NODE_ROT_MASK) >> 4);
}

bool KVCBase::bAccelerations() const
{
    KVCXX_REQUIRE(GetStatus() >= INITIALIZED);
    return (Flags() & KVC_ACCELS) != 0;
}

bool KVCBase::bLabels() const
{
    KVCXX_REQUIRE(GetStatus() >= INITIALIZED);
    return (Flags() & KVC_LABELS) != 0;
}

/* ---- Reference node ---------------------------------------------------- */

/* The first value of a block, or null when its index is -1. */
static const double *block(const kvc_rigid_t *r, int32_t k)
{
    // kvc_rigid_init leaves -1 for a block that is not laid out; adding that to the buffer would
    // point before its start.
    return k < 0 ? nullptr : &r->r_ptr.double_r_ptr[k];
}

/* A 3-value component index, 1 to 3. */
static unsigned comp(uint8_t i)
{
    // Must come before the subtraction: an i of 0 would wrap to the largest unsigned value and
    // index far outside the block.
    KVCXX_RANGE(i >= 1 && i <= 3);
    return i - 1U;
}

uint32_t KVCBase::GetRefNodeKinematicsLabel() const
{
    KVCXX_REQUIRE_READY();
    KVCXX_REQUIRE(bLabels());
    KVCXX_REQUIRE(bRefNode());
    // The label indices count 4-byte words, unlike the other indices, which count doubles.
    return Rigid()->r_ptr.uint32_t_r_ptr[Rigid()->r_k_label];
}

uint32_t KVCBase::KinematicsLabel() const
{
    KVCXX_REQUIRE_READY();
    KVCXX_REQUIRE(bLabels());
    KVCXX_REQUIRE(bRefNode());
    return Rigid()->r_ptr.uint32_t_r_ptr[Rigid()->r_k_label];
}

const double *KVCBase::GetRefNodeX() const
{
    KVCXX_REQUIRE_READY();
    KVCXX_REQUIRE(bRefNode());
    return block(Rigid(), Rigid()->r_k_x);
}

// Only one orientation form has a place in the block, so asking for another is a broken
// precondition. The 9 values lie column by column.
const double *KVCBase::GetRefNodeR() const
{
    KVCXX_REQUIRE_READY();
    KVCXX_REQUIRE(bRefNode());
    KVCXX_REQUIRE(GetRefNodeRot() == MAT);
    return block(Rigid(), Rigid()->r_k_r);
}

const double *KVCBase::GetRefNodeTheta() const
{
    KVCXX_REQUIRE_READY();
    KVCXX_REQUIRE(bRefNode());
    KVCXX_REQUIRE(GetRefNodeRot() == THETA);
    return block(Rigid(), Rigid()->r_k_theta);
}

const double *KVCBase::GetRefNodeEuler123() const
{
    KVCXX_REQUIRE_READY();
    KVCXX_REQUIRE(bRefNode());
    KVCXX_REQUIRE(GetRefNodeRot() == EULER_123);
    return block(Rigid(), Rigid()->r_k_euler_123);
}

const double *KVCBase::GetRefNodeXP() const
{
    KVCXX_REQUIRE_READY();
    KVCXX_REQUIRE(bRefNode());
    return block(Rigid(), Rigid()->r_k_xp);
}

// The index could not refuse this call, since kvc_rigid_init places omega whatever the orientation
// form; the test is therefore on the orientation code.
const double *KVCBase::GetRefNodeOmega() const
{
    KVCXX_REQUIRE_READY();
    KVCXX_REQUIRE(bRefNode());
    KVCXX_REQUIRE(GetRefNodeRot() != NONE);
    return block(Rigid(), Rigid()->r_k_omega);
}

const double *KVCBase::GetRefNodeXPP() const
{
    KVCXX_REQUIRE_READY();
    KVCXX_REQUIRE(bRefNode());
    KVCXX_REQUIRE(bAccelerations());
    return block(Rigid(), Rigid()->r_k_xpp);
}

const double *KVCBase::GetRefNodeOmegaP() const
{
    KVCXX_REQUIRE_READY();
    KVCXX_REQUIRE(bRefNode());
    KVCXX_REQUIRE(GetRefNodeRot() != NONE);
    KVCXX_REQUIRE(bAccelerations());
    return block(Rigid(), Rigid()->r_k_omegap);
}

// The reference points into the record's buffer and is no copy: it shows whatever is written there
// later and must not outlive the record.
const double &KVCBase::X(uint8_t i) const
{
    KVCXX_REQUIRE_READY();
    KVCXX_REQUIRE(bRefNode());
    return *RefValue(Rigid()->r_k_x, comp(i));
}

const double &KVCBase::R(uint8_t i, uint8_t j) const
{
    KVCXX_REQUIRE_READY();
    KVCXX_REQUIRE(bRefNode());
    KVCXX_REQUIRE(GetRefNodeRot() == MAT);
    unsigned row = comp(i);
    unsigned col = comp(j);
    // Column by column with one-based arguments: R(2, 3) gives row 1 and col 2, hence element 1 +
    // 3 * 2 = 7 of the block.
    return *RefValue(Rigid()->r_k_r, row + 3 * col);
}

const double &KVCBase::Theta(uint8_t i) const
{
    KVCXX_REQUIRE_READY();
    KVCXX_REQUIRE(bRefNode());
    KVCXX_REQUIRE(GetRefNodeRot() == THETA);
    return *RefValue(Rigid()->r_k_theta, comp(i));
}

const double &KVCBase::Euler123(uint8_t i) const
{
    KVCXX_REQUIRE_READY();
    KVCXX_REQUIRE(bRefNode());
    KVCXX_REQUIRE(GetRefNodeRot() == EULER_123);
    return *RefValue(Rigid()->r_k_euler_123, comp(i));
}

const double &KVCBase::XP(uint8_t i) const
{
    KVCXX_REQUIRE_READY();
    KVCXX_REQUIRE(bRefNode());
    return *RefValue(Rigid()->r_k_xp, comp(i));
}

const double &KVCBase::Omega(uint8_t i) const
{
    KVCXX_REQUIRE_READY();
    KVCXX_REQUIRE(bRefNode());
    KVCXX_REQUIRE(GetRefNodeRot() != NONE);
    return *RefValue(Rigid()->r_k_omega, comp(i));
}

// Without accelerations r_k_xpp stays -1 and RefValue() would index before the block, so the flag
// is required first.
const double &KVCBase::XPP(uint8_t i) const
{
    KVCXX_REQUIRE_READY();
    KVCXX_REQUIRE(bRefNode());
    KVCXX_REQUIRE(bAccelerations());
    return *RefValue(Rigid()->r_k_xpp, comp(i));
}

const double &KVCBase::OmegaP(uint8_t i) const
{
    KVCXX_REQUIRE_READY();
    KVCXX_REQUIRE(bRefNode());
    KVCXX_REQUIRE(GetRefNodeRot() != NONE);
    KVCXX_REQUIRE(bAccelerations());
    return *RefValue(Rigid()->r_k_omegap, comp(i));
}

uint32_t KVCBase::GetRefNodeDynamicsLabel() const
{
    KVCXX_REQUIRE_READY();
    KVCXX_REQUIRE(bRefNode());
    KVCXX_REQUIRE(bLabels());
    // With labels, a rotation vector and no accelerations the kinematics take 8 + 4 * 24 = 104
    // bytes, so r_d_label is 104 / 4 = 26, in 4-byte words.
    return Rigid()->r_ptr.uint32_t_r_ptr[Rigid()->r_d_label];
}

const uint32_t &KVCBase::DynamicsLabel() const
{
    KVCXX_REQUIRE_READY();
    KVCXX_REQUIRE(bRefNode());
    /* Without labels there is no word to refer to: a reference to nothing
    ** would be undefined, so this is a broken precondition too. */
    KVCXX_REQUIRE(bLabels());
    return Rigid()->r_ptr.uint32_t_r_ptr[Rigid()->r_d_label];
}

uint32_t &KVCBase::DynamicsLabel()
{
    return const_cast<uint32_t &>(static_cast<const KVCBase *>(this)->DynamicsLabel());
}

// Const, yet the pointer is writable: the caller fills in the three force values directly in the
// record's buffer.
double *KVCBase::GetRefNodeF() const
{
    KVCXX_REQUIRE_READY();
    KVCXX_REQUIRE(bRefNode());
    return const_cast<double *>(block(Rigid(), Rigid()->r_d_f));
}

double *KVCBase::GetRefNodeM() const
{
    KVCXX_REQUIRE_READY();
    KVCXX_REQUIRE(bRefNode());
    KVCXX_REQUIRE(GetRefNodeRot() != NONE);
    return const_cast<double *>(block(Rigid(), Rigid()->r_d_m));
}

const double &KVCBase::F(uint8_t i) const
{
    KVCXX_REQUIRE_READY();
    KVCXX_REQUIRE(bRefNode());
    return *RefValue(Rigid()->r_d_f, comp(i));
}

// The cast to const selects the other overload, which makes the checks; without it this method
// would call itself endlessly. Assigning to the result writes into the dynamics block.
double &KVCBase::F(uint8_t i)
{
    return const_cast<double &>(static_cast<const KVCBase *>(this)->F(i));
}

const double &KVCBase::M(uint8_t i) const
{
    KVCXX_REQUIRE_READY();
    KVCXX_REQUIRE(bRefNode());
    KVCXX_REQUIRE(GetRefNodeRot() != NONE);
    // The moment follows the three force values: in a block whose r_d_f is 14, r_d_m is 17 and
    // M(3) is double 19.
    return *RefValue(Rigid()->r_d_m, comp(i));
}

double &KVCBase::M(uint8_t i)
{
    return const_cast<double &>(static_cast<const KVCBase *>(this)->M(i));
}
