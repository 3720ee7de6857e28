/*
** kvc_nodal.cpp: the nodal coupling.
**
** Set-up lays out all node arrays in one allocation, as one structure of
** arrays per direction (kinematics first, dynamics after), so that each
** direction of an iteration is a single block on the wire with no copying or
** packing.  The negotiation here, in both roles, is also the one of the
** modal coupling: command ES_NEGOTIATION, then the flag word and the count.
*/
#include "kvc.h"
#include "kvc_int.h"
#include "sock.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

/* Doubles per node in the kinematics and dynamics blocks. */
static unsigned kin_doubles(uint32_t flags)
{
    // Counts must agree with the pointer layout in kvc_nodal_init, which hands out the same
    // arrays. A rotation matrix with accelerations gives 6 + 12 + 6 = 24 doubles per node; no
    // orientation and no accelerations gives 6.
    unsigned rot = flags & KVC_ROT_MASK;
    unsigned n = 6; /* x, xp */
    if (rot == KVC_ROT_MAT)
        n += 9 + 3; /* matrix, omega */
    else if (rot != KVC_ROT_NONE)
        n += 3 + 3; /* theta or Euler angles, omega */
    if (flags & KVC_ACCELS)
        n += rot != KVC_ROT_NONE ? 6 : 3; /* xpp, omegap */
    return n;
}

// Three force components per node, and three moment components only when the nodes carry an
// orientation.
static unsigned dyn_doubles(uint32_t flags)
{
    return (flags & KVC_ROT_MASK) != KVC_ROT_NONE ? 6 : 3;
}

// Checks the arguments, sets up the reference node through kvc_rigid_init, then sizes, allocates
// and divides the node buffer. The flag bits gathered on the way decide both the block sizes here
// and what the negotiation sends or compares later, so they must be complete before the sizes are
// computed.
extern "C" int kvc_nodal_init(kvc_nodal_t *kvc, int refnode, unsigned nodes, int labels, unsigned rot, int accels)
{
    kvc->nodes = nodes;
    kvc->kvcr.flags |= KVC_NODAL;
    if (refnode)
        kvc->kvcr.flags |= KVC_REF_NODE;
    if (!refnode && nodes == 0) {
        kvc_err("need at least 1 node or reference node data\n");
        return -1;
    }
    // Only the bits under KVC_ROT_MASK are judged and kept; the message prints the whole word as
    // the caller passed it.
    switch (rot & KVC_ROT_MASK) {
    case KVC_ROT_NONE:
    case KVC_ROT_THETA:
    case KVC_ROT_MAT:
    case KVC_ROT_EULER_123:
        kvc->kvcr.flags |= rot & KVC_ROT_MASK;
        break;
    default:
        kvc_err("unknown orientation parametrization 0x%lx in flags\n", static_cast<unsigned long>(rot));
        return -1;
    }
    if (accels)
        kvc->kvcr.flags |= KVC_ACCELS;
    if (labels)
        kvc->kvcr.flags |= KVC_LABELS;

    unsigned rotw = rot;
    if (kvc_rigid_init(&kvc->kvcr, refnode, labels, &rotw, accels) != 0)
        return -1;
    // rotw went in by address, so the bits merged here are those kvc_rigid_init left in it. They
    // sit under their own mask, apart from the node orientation bits set above.
    kvc->kvcr.flags |= rotw & KVC_REF_NODE_ROT_MASK;

    // An array the chosen options leave out stays null, and with zero nodes all of them do, which
    // also makes kvc_nodal_destroy skip the free.
    kvc->n_ptr = nullptr;
    kvc->n_k_labels = nullptr;
    kvc->n_k_x = nullptr;
    kvc->n_k_theta = nullptr;
    kvc->n_k_r = nullptr;
    kvc->n_k_euler_123 = nullptr;
    kvc->n_k_xp = nullptr;
    kvc->n_k_omega = nullptr;
    kvc->n_k_xpp = nullptr;
    kvc->n_k_omegap = nullptr;
    kvc->n_d_labels = nullptr;
    kvc->n_d_f = nullptr;
    kvc->n_d_m = nullptr;
    if (nodes == 0)
        return 0;

    const uint32_t flags = kvc->kvcr.flags;
    const uint64_t n = nodes;
    // Labels take 4 bytes each, so an odd count gets one spare to keep the doubles behind them on
    // an 8-byte boundary: 5 nodes take 4 * 6 = 24 bytes.
    const uint64_t label_bytes = labels ? 4 * (n + (n & 1)) : 0; /* padded to even */
    // For 5 labelled nodes with a matrix and no accelerations, k_size is 24 + 8 * 5 * 18 = 744 and
    // d_size is 24 + 8 * 5 * 6 = 264. n is 64 bits wide so that these products cannot wrap before
    // the check below.
    const uint64_t k_size = label_bytes + 8 * n * kin_doubles(flags);
    const uint64_t d_size = label_bytes + 8 * n * dyn_doubles(flags);
    // The sizes are stored in 32-bit fields. The kinematics block is never the smaller one (at
    // least 6 doubles against 3, or 12 against 6 with an orientation), so the message need only
    // give k_size.
    if (k_size > UINT32_MAX || d_size > UINT32_MAX) {
        kvc_err("too many nodes (%lu): the kinematics block would need %llu bytes, at most %lu fit\n",
                static_cast<unsigned long>(nodes), static_cast<unsigned long long>(k_size),
                static_cast<unsigned long>(UINT32_MAX));
        return -1;
    }
    kvc->k_size = static_cast<uint32_t>(k_size);
    kvc->d_size = static_cast<uint32_t>(d_size);

    /* Zero-filled: the label padding of an odd node count, and any load
    ** the caller leaves unwritten, go out as zeros, never as stale heap. */
    char *p = static_cast<char *>(std::calloc(static_cast<size_t>(k_size + d_size), 1));
    if (p == nullptr) {
        kvc_err("nodal data malloc failed\n");
        return -1;
    }
    kvc->n_ptr = p;

    // One vector array: 3 doubles for each node. The order in which k advances below is the order
    // on the wire, and the steps must add up to k_size: in the example above, 24 + 120 + 360 + 120
    // + 120 = 744.
    const size_t vec = static_cast<size_t>(24 * n);
    const unsigned nrot = flags & KVC_ROT_MASK;
    char *k = p;
    if (labels) {
        kvc->n_k_labels = reinterpret_cast<uint32_t *>(k);
        k += label_bytes;
    }
    kvc->n_k_x = reinterpret_cast<double *>(k);
    k += vec;
    if (nrot == KVC_ROT_THETA) {
        kvc->n_k_theta = reinterpret_cast<double *>(k);
        k += vec;
    } else if (nrot == KVC_ROT_MAT) {
        kvc->n_k_r = reinterpret_cast<double *>(k);
        // Nine doubles per node, hence three vector arrays.
        k += 3 * vec;
    } else if (nrot == KVC_ROT_EULER_123) {
        kvc->n_k_euler_123 = reinterpret_cast<double *>(k);
        k += vec;
    }
    kvc->n_k_xp = reinterpret_cast<double *>(k);
    k += vec;
    if (nrot != KVC_ROT_NONE) {
        kvc->n_k_omega = reinterpret_cast<double *>(k);
        k += vec;
    }
    if (flags & KVC_ACCELS) {
        kvc->n_k_xpp = reinterpret_cast<double *>(k);
        k += vec;
        if (nrot != KVC_ROT_NONE) {
            kvc->n_k_omegap = reinterpret_cast<double *>(k);
            k += vec;
        }
    }

    // kvc_nodal_put_forces sends from this same offset, so the dynamics must start exactly k_size
    // bytes in.
    char *d = p + k_size;
    if (labels) {
        kvc->n_d_labels = reinterpret_cast<uint32_t *>(d);
        d += label_bytes;
    }
    kvc->n_d_f = reinterpret_cast<double *>(d);
    d += vec;
    if (nrot != KVC_ROT_NONE)
        kvc->n_d_m = reinterpret_cast<double *>(d);
    return 0;
}

/* Client role of the negotiation, shared with the modal coupling. */
int kvc_negotiate_request(kvc_t *kvc, uint32_t flags, uint32_t count)
{
    if (!(kvc->sock_flags & KVC_SF_VALID)) {
        kvc_err("socket is not valid\n");
        return -1;
    }
    // The one cmd field serves both directions: kvc_put_cmd sends what is set here, and
    // kvc_get_cmd below replaces it with the peer's answer.
    kvc->cmd = ES_NEGOTIATION;
    (void)kvc_put_cmd(kvc); /* reported there; the request send tells the rest */

    uint32_t req[2] = {flags, count};
    long long n = kvc_send_all(kvc, req, sizeof req);
    if (n != static_cast<long long>(sizeof req)) {
        // The socket error means something only when the call failed; a short count is reported
        // with code 0.
        kvc_err_code(n < 0 ? WSAGetLastError() : 0, "send negotiate request failed (%ld)\n", static_cast<long>(n));
        return -1;
    }
    if (kvc_get_cmd(kvc) != 0)
        return -1;
    if (kvc->verbose)
        kvc_out("cmd from peer: %lu (%s)\n", static_cast<unsigned long>(kvc->cmd), kvc_cmd2str(kvc->cmd));
    switch (kvc->cmd) {
    case ES_ABORT:
        kvc_out_failure(0, "got ABORT from peer\n");
        return -1;
    case ES_OK:
        return 0;
    default:
        kvc_out_failure(0, "unexpected cmd=%lu from peer\n", static_cast<unsigned long>(kvc->cmd));
        return -1;
    }
}

/* Server role: receives the request into req[0] (flags) and req[1]
** (count); 0, or -1 after its message. */
int kvc_negotiate_receive(kvc_t *kvc, uint32_t req[2])
{
    if (kvc_get_cmd(kvc) != 0)
        return -1;
    if (kvc->verbose)
        kvc_out("cmd from peer: %lu (%s)\n", static_cast<unsigned long>(kvc->cmd), kvc_cmd2str(kvc->cmd));
    // Checked before reading on, because only ES_NEGOTIATION announces that two request words
    // follow.
    if (kvc->cmd != ES_NEGOTIATION) {
        kvc_out_failure(0, "unexpected cmd=%lu from peer\n", static_cast<unsigned long>(kvc->cmd));
        return -1;
    }
    // req is a pointer here, despite the array notation, so sizeof req would give the size of a
    // pointer and not the 8 bytes of the request.
    long long n = kvc_recv_all(kvc, req, 2 * sizeof req[0]);
    if (n != static_cast<long long>(2 * sizeof req[0])) {
        kvc_err_code(n < 0 ? WSAGetLastError() : 0, "recv negotiate request failed\n");
        return -1;
    }
    return 0;
}

/* Answers the negotiation: ES_OK when match, else ES_ABORT; always 0. */
int kvc_negotiate_answer(kvc_t *kvc, int match)
{
    kvc->cmd = match ? ES_OK : ES_ABORT;
    (void)kvc_put_cmd(kvc);
    return 0;
}

/* The command that goes with a load transfer. */
uint8_t kvc_forces_cmd(const kvc_t *kvc, int last)
{
    // Before the last iteration of a step the loads always go out. On the last one, data_and_next
    // decides whether they go along with the step change or only the command is sent.
    if (!last)
        return ES_REGULAR_DATA;
    return kvc->data_and_next ? ES_REGULAR_DATA_AND_GOTO_NEXT_STEP : ES_GOTO_NEXT_STEP;
}

extern "C" int kvc_nodal_negotiate_request(kvc_nodal_t *kvc)
{
    if (!(kvc->kvcr.flags & KVC_REF_NODE) && kvc->nodes == 0) {
        kvc_err("need at least 1 node or reference node data\n");
        return -1;
    }
    return kvc_negotiate_request(&kvc->kvc, kvc->kvcr.flags, kvc->nodes);
}

// Compares the coupling kind, the three option bits and the node count with this side's own. A
// request for 5 nodes with labels against 5 without is answered with ES_ABORT. The return value is
// 0 then too: it tells that a request was received, not that it matched.
extern "C" int kvc_nodal_negotiate_response(kvc_nodal_t *kvc)
{
    uint32_t req[2];
    if (kvc_negotiate_receive(&kvc->kvc, req) != 0)
        return -1;
    const uint32_t own = kvc->kvcr.flags;
    const uint32_t same = KVC_REF_NODE | KVC_LABELS | KVC_ACCELS;
    int match = (req[0] & KVC_MODAL_NODAL_MASK) == KVC_NODAL && (req[0] & same) == (own & same) && req[1] == kvc->nodes;
    return kvc_negotiate_answer(&kvc->kvc, match);
}

extern "C" int kvc_nodal_get_motion(kvc_nodal_t *kvc)
{
    kvc_t *c = &kvc->kvc;
    // The command comes first and decides whether blocks follow; 0 and -1 are both passed on
    // unchanged, with the buffers untouched.
    const int blocks = kvc_motion_cmd(c);
    if (blocks <= 0)
        return blocks;

    if (kvc->kvcr.flags & KVC_REF_NODE) {
        const unsigned long size = kvc->kvcr.k_size;
        // Both calls around the receive set the same mode; the words only tell them apart in a
        // failure message.
        kvc_set_blocking(c, "to blocking");
        long long n = kvc_recv_all(c, kvc->kvcr.r_ptr.char_r_ptr, size);
        if (n < 0) {
            // Fetched at once, before another call can replace the socket error.
            int err = WSAGetLastError();
            kvc_err_code(err, "recv(%lu) reference node failed with error code %d, msg: \"%s\"\n", size, err,
                         sock_err_string(err));
            return -1;
        }
        if (n != static_cast<long long>(size)) {
            kvc_err("recv(%lu) reference node failed (%ld)\n", size, static_cast<long>(n));
            return -1;
        }
        kvc_set_blocking(c, "back to blocking");
    }
    if (kvc->nodes > 0) {
        const unsigned long size = kvc->k_size;
        kvc_set_blocking(c, "to blocking");
        // Fills the first k_size bytes of the allocation in one go, so the n_k_ arrays show the
        // new values without unpacking and the dynamics behind them stay as they are.
        long long n = kvc_recv_all(c, kvc->n_ptr, size);
        if (n < 0) {
            int err = WSAGetLastError();
            kvc_err_code(err, "recv(%lu) x, theta, xP, omega failed with error code %d, msg: \"%s\"\n", size, err,
                         sock_err_string(err));
            return -1;
        }
        kvc_set_blocking(c, "back to blocking");
        if (n != static_cast<long long>(size)) {
            kvc_err("recv(%lu) x, theta, xP, omega failed (%ld)\n", size, static_cast<long>(n));
            return -1;
        }
        if (c->verbose)
            kvc_note("recv(%lu) x, theta, xP, omega succeeded, received (%ld) bytes\n", size, static_cast<long>(n));
    }
    return 0;
}

// Sends the command, then the reference node block, then the node block, the same order in which
// kvc_nodal_get_motion reads. The caller must have written its loads into the dynamics arrays
// before the call.
extern "C" int kvc_nodal_put_forces(kvc_nodal_t *kvc, int last)
{
    kvc_t *c = &kvc->kvc;
    c->cmd = kvc_forces_cmd(c, last);
    if (kvc_put_cmd(c) != 0)
        return -1;
    // This command carries no data, so nothing may follow it on the wire.
    if (c->cmd == ES_GOTO_NEXT_STEP)
        return 0;

    if (kvc->kvcr.flags & KVC_REF_NODE) {
        const unsigned long size = kvc->kvcr.d_size;
        if (c->verbose)
            kvc_out("Sending reference node dynamics data\n");
        // The reference node buffer is laid out like the node buffer, with its dynamics k_size
        // bytes behind its kinematics.
        long long n = kvc_send_all(c, kvc->kvcr.r_ptr.char_r_ptr + kvc->kvcr.k_size, size);
        if (n != static_cast<long long>(size)) {
            kvc_err_code(n < 0 ? WSAGetLastError() : 0, "send(%lu) reference node failed (%ld)\n", size,
                         static_cast<long>(n));
            return -1;
        }
    }
    if (kvc->nodes > 0) {
        const unsigned long size = kvc->d_size;
        if (c->verbose)
            kvc_out("Sending node dynamics data\n");
        // With labels in use the block begins at n_d_labels, so those go out as they stand, zero
        // if never written.
        long long n = kvc_send_all(c, kvc->n_ptr + kvc->k_size, size);
        const int err = n < 0 ? WSAGetLastError() : 0; /* before the trace can touch it */
        if (c->verbose)
            kvc_out("Sent %ld bytes, dynamics size is %ld\n", static_cast<long>(n), static_cast<long>(size));
        if (n != static_cast<long long>(size)) {
            kvc_err_code(err, "send(%lu) nodes failed (%ld)\n", size, static_cast<long>(n));
            return -1;
        }
    }
    return 0;
}

// The array pointers all point into the single n_ptr allocation, so one free releases them and
// each must be cleared with it. Clearing n_ptr also keeps a repeated call from freeing twice.
extern "C" int kvc_nodal_destroy(kvc_nodal_t *kvc)
{
    if (kvc->n_ptr) {
        std::free(kvc->n_ptr);
        kvc->n_ptr = nullptr;
        kvc->n_k_labels = nullptr;
        kvc->n_k_x = nullptr;
        kvc->n_k_theta = nullptr;
        kvc->n_k_r = nullptr;
        kvc->n_k_euler_123 = nullptr;
        kvc->n_k_xp = nullptr;
        kvc->n_k_omega = nullptr;
        kvc->n_k_xpp = nullptr;
        kvc->n_k_omegap = nullptr;
        kvc->n_d_labels = nullptr;
        kvc->n_d_f = nullptr;
        kvc->n_d_m = nullptr;
    }
    return kvc_destroy(&kvc->kvc);
}
