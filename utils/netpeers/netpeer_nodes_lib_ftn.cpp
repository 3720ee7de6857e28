/*
** netpeer_nodes_lib_ftn.cpp: the by-reference entry points of the nodal
** peer.
**
** A driver written in Fortran works the coupling set up by test_init one
** call at a time: tdata_ tells it the coupling's shape, trecv_ receives the
** kinematics, tforce_ hands it the configured loads and tsend_ sends loads
** back.  Fortran passes everything by address and works in single
** precision here, so values are converted between double and float on the
** way.  These calls never touch the input or output file: those belong to
** test_run's loop.
*/
#include "netpeer_nodes_lib.h"
#include "netpeer_nodes_lib_int.h"

namespace netpeer_nodes {
namespace {

/* Copies n doubles into floats. */
void to_float(float *dst, const double *src, int n)
{
    for (int i = 0; i < n; i++)
        dst[i] = static_cast<float>(src[i]);
}

/* Copies n floats into doubles. */
void to_double(double *dst, const float *src, int n)
{
    for (int i = 0; i < n; i++)
        dst[i] = static_cast<double>(src[i]);
}

/* The reference node's buffer at a double index; the index must be one of
** the block's present elements. */
double *ref_d(int index)
{
    return &kvcx.kvcr.r_ptr.double_r_ptr[index];
}

} // namespace
} // namespace netpeer_nodes

using namespace netpeer_nodes;

void tdata_(int32_t *REFNODE, int32_t *NODES, int32_t *ROT, int32_t *ITERS, int32_t *VERB, int32_t *RC_P)
{
    const uint32_t flags = kvcx.kvcr.flags;
    switch (flags & KVC_ROT_MASK) {
    case KVC_ROT_MAT:
        *ROT = 0;
        break;
    case KVC_ROT_EULER_123:
        *ROT = 2;
        break;
    case KVC_ROT_THETA:
        *ROT = 1;
        break;
    default:
        *RC_P = 1;
        return;
    }
    if (flags & (KVC_LABELS | KVC_ACCELS)) {
        *RC_P = 1;
        return;
    }
    *REFNODE = static_cast<int32_t>(flags & KVC_REF_NODE);
    *NODES = static_cast<int32_t>(kvcx.nodes);
    *VERB = kvcx.kvc.verbose;
    *ITERS = iters;
}

void tforce_(float *RF, float *RM, float *NF, float *NM)
{
    netpeer_common::configured_loads(settings, RF, RM, NF, NM);
}

void tsend_(float *RF, float *RM, float *NF, float *NM, int32_t *CONVERGED_P, int32_t *RC_P)
{
    if (kvcx.kvcr.flags & KVC_REF_NODE) {
        to_double(ref_d(kvcx.kvcr.r_d_f), RF, 3);
        to_double(ref_d(kvcx.kvcr.r_d_m), RM, 3);
    }
    for (uint32_t k = 0; k < kvcx.nodes; k++) {
        to_double(kvcx.n_d_f + 3 * k, NF + 3 * k, 3);
        if (kvcx.n_d_m != nullptr)
            to_double(kvcx.n_d_m + 3 * k, NM + 3 * k, 3);
    }
    *RC_P = kvc_nodal_put_forces(&kvcx, *CONVERGED_P) != 0 ? 1 : 0;
}

void trecv_(float *RX, float *RR, float *RXP, float *ROMEGA, float *NX, float *NR, float *NXP, float *NOMEGA,
            int32_t *RC_P)
{
    if (kvc_nodal_get_motion(&kvcx) != 0) {
        *RC_P = 1;
        return;
    }
    const uint32_t form = kvcx.kvcr.flags & KVC_ROT_MASK;
    if (kvcx.kvcr.flags & KVC_REF_NODE) {
        const kvc_rigid_t &r = kvcx.kvcr;
        to_float(RX, ref_d(r.r_k_x), 3);
        if (form == KVC_ROT_MAT && r.r_k_r >= 0)
            to_float(RR, ref_d(r.r_k_r), 9);
        else if (form == KVC_ROT_THETA && r.r_k_theta >= 0)
            to_float(RR, ref_d(r.r_k_theta), 3);
        else if (form == KVC_ROT_EULER_123 && r.r_k_euler_123 >= 0)
            to_float(RR, ref_d(r.r_k_euler_123), 3);
        to_float(RXP, ref_d(r.r_k_xp), 3);
        to_float(ROMEGA, ref_d(r.r_k_omega), 3);
    }
    for (uint32_t k = 0; k < kvcx.nodes; k++) {
        to_float(NX + 3 * k, kvcx.n_k_x + 3 * k, 3);
        if (kvcx.n_k_r != nullptr)
            to_float(NR + 9 * k, kvcx.n_k_r + 9 * k, 9);
        else if (kvcx.n_k_theta != nullptr)
            to_float(NR + 3 * k, kvcx.n_k_theta + 3 * k, 3);
        else if (kvcx.n_k_euler_123 != nullptr)
            to_float(NR + 3 * k, kvcx.n_k_euler_123 + 3 * k, 3);
        to_float(NXP + 3 * k, kvcx.n_k_xp + 3 * k, 3);
        if (kvcx.n_k_omega != nullptr)
            to_float(NOMEGA + 3 * k, kvcx.n_k_omega + 3 * k, 3);
    }
    *RC_P = 0;
}
