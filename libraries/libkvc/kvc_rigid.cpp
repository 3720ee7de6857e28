/*
** kvc_rigid.cpp: layout of the reference-node block.
**
** The reference node's kinematics (label, x, orientation, xp, omega and
** optionally xpp, omegap) and dynamics (label, f, m) live in one fixed
** buffer inside the record; this computes where each element sits and how
** large each block is.  The same bytes are the block on the wire.
*/
#include "kvc.h"
#include "kvc_print.h"

#include <cstdio>

extern "C" int kvc_rigid_init(kvc_rigid_t *kvcr, int refnode, int labels, unsigned *rotp, int accels)
{
    kvcr->k_size = 0;
    kvcr->d_size = 0;
    kvcr->r_k_label = -1;
    kvcr->r_k_x = -1;
    kvcr->r_k_theta = -1;
    kvcr->r_k_r = -1;
    kvcr->r_k_euler_123 = -1;
    kvcr->r_k_xp = -1;
    kvcr->r_k_omega = -1;
    kvcr->r_k_xpp = -1;
    kvcr->r_k_omegap = -1;
    kvcr->r_d_label = -1;
    kvcr->r_d_f = -1;
    kvcr->r_d_m = -1;
    if (!refnode)
        return 0;

    int32_t off = 0; /* bytes */
    if (labels) {
        kvcr->r_k_label = 0;
        off += 8;
    }
    kvcr->r_k_x = off / 8;
    off += 24;

    /* Without a code of its own the reference node takes the nodes'
    ** orientation; that fallback is tried once. */
    bool fell_back = false;
    for (;;) {
        unsigned code = *rotp & KVC_REF_NODE_ROT_MASK;
        if (code == 0) {
            if (fell_back) {
                kvc_err("rotation must be defined for reference node\n");
                return -1;
            }
            *rotp = (*rotp & KVC_ROT_MASK) << 4;
            fell_back = true;
            continue;
        }
        if (code == KVC_REF_NODE_ROT_THETA) {
            kvcr->r_k_theta = off / 8;
            off += 24;
        } else if (code == KVC_REF_NODE_ROT_MAT) {
            kvcr->r_k_r = off / 8;
            off += 72;
        } else if (code == KVC_REF_NODE_ROT_EULER_123) {
            kvcr->r_k_euler_123 = off / 8;
            off += 24;
        } else {
            kvc_err("unknown rotation mode 0x%lx\n", static_cast<unsigned long>(*rotp));
            return -1;
        }
        break;
    }

    kvcr->r_k_xp = off / 8;
    off += 24;
    kvcr->r_k_omega = off / 8;
    off += 24;
    if (accels) {
        kvcr->r_k_xpp = off / 8;
        off += 24;
        kvcr->r_k_omegap = off / 8;
        off += 24;
    }
    kvcr->k_size = static_cast<uint32_t>(off);

    if (labels) {
        kvcr->r_d_label = off / 4;
        off += 8;
        kvcr->d_size += 8;
    }
    kvcr->r_d_f = off / 8;
    kvcr->r_d_m = off / 8 + 3;
    kvcr->d_size += 48;
    return 0;
}
