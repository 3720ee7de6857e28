/*
** kvc_modal.cpp: the modal coupling.
**
** Generalised coordinates instead of node kinematics: per mode the solver
** sends q and qP and receives the generalised force p.  All three arrays
** share one allocation (q, qP, p) so that the kinematics arrive straight
** into its start and the forces leave straight from its last third.  An
** optional reference node travels along with its orientation as a matrix.
*/
#include "kvc.h"
#include "kvc_int.h"
#include "sock.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

/* Moves one whole block: sent when sending, else received.  0 when all
** size bytes moved; else -1 after "<recv|send>(<size>) <what> failed" with
** the socket error, or with the count that did move. */
static int modal_block(kvc_t *c, bool sending, char *buf, unsigned long size, const char *what)
{
    const char *op = sending ? "send" : "recv";
    long long n = sending ? kvc_send_all(c, buf, size) : kvc_recv_all(c, buf, size);
    if (n < 0) {
        int err = WSAGetLastError();
        kvc_err_code(err, "%s(%lu) %s failed (%ld: %s)\n", op, size, what, static_cast<long>(err),
                     sock_err_string(err));
        return -1;
    }
    if (n != static_cast<long long>(size)) {
        kvc_err("%s(%lu) %s failed (%ld)\n", op, size, what, static_cast<long>(n));
        return -1;
    }
    return 0;
}

extern "C" int kvc_modal_init(kvc_modal_t *kvc, int refnode, unsigned modes)
{
    kvc->modes = modes;
    kvc->kvcr.flags |= KVC_MODAL;
    if (refnode)
        kvc->kvcr.flags |= KVC_REF_NODE;
    if (!refnode && modes == 0) {
        kvc_err("need at least 1 mode or reference node data\n");
        return -1;
    }
    unsigned rot = KVC_ROT_MAT;
    if (kvc_rigid_init(&kvc->kvcr, refnode, 0, &rot, 0) != 0)
        return -1;
    if (refnode)
        kvc->kvcr.flags |= rot & KVC_REF_NODE_ROT_MASK;

    kvc->m = nullptr;
    if (modes == 0)
        return 0;
    /* The three arrays share one buffer of 24 M bytes, held to the same
    ** 32-bit bound as the nodal blocks so that no size computed from the
    ** count, on any platform, can wrap. */
    const uint64_t bytes = 24ULL * modes;
    if (bytes > UINT32_MAX) {
        kvc_err("too many modes (%lu): the modal data would need %llu bytes, at most %lu fit\n",
                static_cast<unsigned long>(modes), static_cast<unsigned long long>(bytes),
                static_cast<unsigned long>(UINT32_MAX));
        return -1;
    }
    /* Zero-filled, so that forces never written go out as zeros rather
    ** than stale heap contents. */
    kvc->m = static_cast<double *>(std::calloc(3 * static_cast<size_t>(modes), sizeof(double)));
    if (kvc->m == nullptr) {
        kvc_err("modal data malloc failed\n");
        return -1;
    }
    return 0;
}

extern "C" int kvc_modal_negotiate_request(kvc_modal_t *kvc)
{
    if (!(kvc->kvcr.flags & KVC_REF_NODE) && kvc->modes == 0) {
        kvc_err("need at least 1 mode or reference node data\n");
        return -1;
    }
    return kvc_negotiate_request(&kvc->kvc, kvc->kvcr.flags, kvc->modes);
}

extern "C" int kvc_modal_negotiate_response(kvc_modal_t *kvc)
{
    uint32_t req[2];
    if (kvc_negotiate_receive(&kvc->kvc, req) != 0)
        return -1;
    int match = (req[0] & KVC_MODAL_NODAL_MASK) == KVC_MODAL &&
                (req[0] & KVC_REF_NODE) == (kvc->kvcr.flags & KVC_REF_NODE) && req[1] == kvc->modes;
    return kvc_negotiate_answer(&kvc->kvc, match);
}

extern "C" int kvc_modal_get_motion(kvc_modal_t *kvc)
{
    kvc_t *c = &kvc->kvc;
    const int blocks = kvc_motion_cmd(c);
    if (blocks <= 0)
        return blocks;
    if ((kvc->kvcr.flags & KVC_REF_NODE) &&
        modal_block(c, false, kvc->kvcr.r_ptr.char_r_ptr, kvc->kvcr.k_size, "reference node") != 0)
        return -1;
    if (kvc->modes > 0 && modal_block(c, false, reinterpret_cast<char *>(kvc->m), 16UL * kvc->modes, "q, qP") != 0)
        return -1;
    return 0;
}

extern "C" int kvc_modal_put_forces(kvc_modal_t *kvc, int last)
{
    kvc_t *c = &kvc->kvc;
    c->cmd = kvc_forces_cmd(c, last);
    if (kvc_put_cmd(c) != 0)
        return -1;
    if (c->cmd == ES_GOTO_NEXT_STEP)
        return 0;
    if ((kvc->kvcr.flags & KVC_REF_NODE) &&
        modal_block(c, true, kvc->kvcr.r_ptr.char_r_ptr + kvc->kvcr.k_size, kvc->kvcr.d_size, "reference node") != 0)
        return -1;
    if (kvc->modes > 0 && modal_block(c, true, reinterpret_cast<char *>(kvc->m + 2 * static_cast<size_t>(kvc->modes)),
                                      8UL * kvc->modes, "modes") != 0)
        return -1;
    return 0;
}

extern "C" int kvc_modal_destroy(kvc_modal_t *kvc)
{
    if (kvc->m) {
        std::free(kvc->m);
        kvc->m = nullptr;
    }
    return kvc_destroy(&kvc->kvc);
}
