/*
** netpeer_nodes_lib_run.cpp: the nodal peer's exchange loop.
**
** Time step after time step, and iteration after iteration within a step,
** the peer receives the kinematics, shows them (output file, or console
** listing with -v), sleeps, takes the loads (input file, command line or
** built-in values) and sends them back, flagging convergence on the last
** iteration.  The loop, the input file and the listings are shared with
** the object variant (netpeer_common); this file gives them the way to the
** coupling record's buffers.  Interrupts are looked at only at the end of a
** step, so the solver always sees whole steps.
*/
#include "netpeer_nodes_lib.h"
#include "netpeer_nodes_lib_int.h"

#include <cstdio>
#include <cstdlib>

namespace netpeer_nodes {
namespace {

/* Copies three doubles. */
void copy3(double *dst, const double *src)
{
    for (int c = 0; c < 3; c++)
        dst[c] = src[c];
}

/* The reference node's kinematics from the coupling's block. */
void ref_kinematics(netpeer_common::NodeKinematics *out)
{
    const kvc_rigid_t &r = kvcx.kvcr;
    const double *b = r.r_ptr.double_r_ptr;
    out->labeled = r.r_k_label >= 0;
    if (out->labeled)
        out->label = r.r_ptr.uint32_t_r_ptr[r.r_k_label];
    copy3(out->x, b + r.r_k_x);
    out->form = KVC_ROT_NONE;
    if (r.r_k_theta >= 0) {
        out->form = KVC_ROT_THETA;
        copy3(out->r, b + r.r_k_theta);
    } else if (r.r_k_euler_123 >= 0) {
        out->form = KVC_ROT_EULER_123;
        copy3(out->r, b + r.r_k_euler_123);
    } else if (r.r_k_r >= 0) {
        out->form = KVC_ROT_MAT;
        for (int j = 0; j < 9; j++)
            out->r[j] = b[r.r_k_r + j];
    }
    copy3(out->xp, b + r.r_k_xp);
    copy3(out->omega, b + r.r_k_omega);
}

/* Node k's kinematics from the coupling's buffers; no orientation with -n. */
void node_kinematics(int k, netpeer_common::NodeKinematics *out)
{
    out->labeled = kvcx.n_k_labels != nullptr;
    if (out->labeled)
        out->label = kvcx.n_k_labels[k];
    copy3(out->x, kvcx.n_k_x + 3 * k);
    out->form = KVC_ROT_NONE;
    if (!nomoments) {
        if (kvcx.n_k_theta != nullptr) {
            out->form = KVC_ROT_THETA;
            copy3(out->r, kvcx.n_k_theta + 3 * k);
        } else if (kvcx.n_k_euler_123 != nullptr) {
            out->form = KVC_ROT_EULER_123;
            copy3(out->r, kvcx.n_k_euler_123 + 3 * k);
        } else if (kvcx.n_k_r != nullptr) {
            out->form = KVC_ROT_MAT;
            for (int j = 0; j < 9; j++)
                out->r[j] = kvcx.n_k_r[9 * k + j];
        }
        if (out->form != KVC_ROT_NONE)
            copy3(out->omega, kvcx.n_k_omega + 3 * k);
    }
    copy3(out->xp, kvcx.n_k_xp + 3 * k);
}

/* The listings reach the coupling through its buffers; the file's matrix
** rows are set apart by two blanks. */
const netpeer_common::NodalView view = {ref_kinematics, node_kinematics, "  "};

/* Fills the dynamics buffers of the coupling for this iteration. */
void fill_loads()
{
    if (refnode) {
        double *f = &kvcx.kvcr.r_ptr.double_r_ptr[kvcx.kvcr.r_d_f];
        double *m = &kvcx.kvcr.r_ptr.double_r_ptr[kvcx.kvcr.r_d_m];
        for (int c = 0; c < 3; c++) {
            f[c] = f0 != nullptr ? fx[c] : c + 1;
            m[c] = f0 != nullptr ? fx[3 + c] : c + 4;
        }
    }
    if (nodes > 0) {
        if (kvcx.n_d_labels != nullptr) {
            for (int k = 0; k < nodes; k++)
                kvcx.n_d_labels[k] = kvcx.n_k_labels[k];
        }
        const int s = load_stride();
        for (int k = 0; k < nodes; k++) {
            for (int c = 0; c < 3; c++) {
                const double builtin = 3 * k + c + 1;
                kvcx.n_d_f[3 * k + c] = p0 != nullptr ? p0[static_cast<size_t>(s) * k + c] : builtin;
                if (!nomoments)
                    kvcx.n_d_m[3 * k + c] = p0 != nullptr ? p0[static_cast<size_t>(s) * k + 3 + c] : builtin;
            }
        }
    }
}

} // namespace
} // namespace netpeer_nodes

using namespace netpeer_nodes;

void test_run(void)
{
    netpeer_common::run_steps(
        keep_going, iters, iters_random, sleeptime, steps, [] { return kvc_nodal_get_motion(&kvcx); },
        [](int i) { netpeer_common::show_nodal_iteration(settings, view, kvcx.kvc.verbose != 0, steps, i); },
        [](int i) {
            netpeer_common::next_loads_from_file(settings, steps, i);
            fill_loads();
        },
        [](bool last) { return kvc_nodal_put_forces(&kvcx, last); });
    kvc_nodal_destroy(&kvcx);
    std::free(p0);
    p0 = nullptr;
}
