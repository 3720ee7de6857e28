/*
** netpeer_nodes_obj_run.cpp: the exchange loop of the object-variant nodal
** peer.
**
** The loop, the input file and the listings are those of netpeer_nodes
** (shared in netpeer_common); only the way to the data differs: kinematics
** are read and loads written through the KVCNodal object's checked
** accessors (1-based, matrix element (i, j) = row i, column j).  In the
** output file the reference node's matrix rows are separated by one blank.
*/
#include "netpeer_nodes_obj.h"
#include "netpeer_nodes_obj_int.h"

#include <cstdio>
#include <cstdlib>

namespace netpeer_nodes_obj {
namespace {

using Rot = KVCBase::Rot;

/* The orientation of the reference node (n = 0) or of node n (from 1)
** into out->form and out->r (matrix column by column, or 3 angles). */
void orientation(Rot form, uint32_t n, netpeer_common::NodeKinematics *out)
{
    out->form = form;
    for (uint8_t i = 1; i <= 3; i++) {
        switch (form) {
        case KVCBase::THETA:
            out->r[i - 1] = n == 0 ? kvc->Theta(i) : kvc->Theta(n, i);
            break;
        case KVCBase::EULER_123:
            out->r[i - 1] = n == 0 ? kvc->Euler123(i) : kvc->Euler123(n, i);
            break;
        case KVCBase::MAT:
            for (uint8_t j = 1; j <= 3; j++)
                out->r[(i - 1) + 3 * (j - 1)] = n == 0 ? kvc->R(i, j) : kvc->R(n, i, j);
            break;
        case KVCBase::NONE:
            break;
        }
    }
}

/* The reference node's kinematics through the object's accessors. */
void ref_kinematics(netpeer_common::NodeKinematics *out)
{
    out->labeled = kvc->bLabels();
    if (out->labeled)
        out->label = kvc->KinematicsLabel();
    for (uint8_t i = 1; i <= 3; i++) {
        out->x[i - 1] = kvc->X(i);
        out->xp[i - 1] = kvc->XP(i);
        out->omega[i - 1] = kvc->Omega(i);
    }
    orientation(kvc->GetRefNodeRot(), 0, out);
}

/* Node k's (from 0) kinematics through the object's accessors. */
void node_kinematics(int k, netpeer_common::NodeKinematics *out)
{
    const uint32_t n = static_cast<uint32_t>(k + 1);
    out->labeled = kvc->bLabels();
    if (out->labeled)
        out->label = kvc->KinematicsLabel(n);
    const Rot form = kvc->GetRot();
    for (uint8_t i = 1; i <= 3; i++) {
        out->x[i - 1] = kvc->X(n, i);
        out->xp[i - 1] = kvc->XP(n, i);
        if (form != KVCBase::NONE)
            out->omega[i - 1] = kvc->Omega(n, i);
    }
    orientation(form, n, out);
}

/* The listings reach the coupling through the object; the file's matrix
** rows are set apart by one blank. */
const netpeer_common::NodalView view = {ref_kinematics, node_kinematics, " "};

/* Writes this iteration's loads into the object. */
void fill_loads()
{
    if (refnode) {
        for (uint8_t c = 1; c <= 3; c++) {
            kvc->F(c) = f0 != nullptr ? fx[c - 1] : c;
            kvc->M(c) = f0 != nullptr ? fx[c + 2] : c + 3;
        }
    }
    if (nodes > 0) {
        const int s = load_stride();
        for (int k = 0; k < nodes; k++) {
            const uint32_t n = static_cast<uint32_t>(k + 1);
            if (kvc->bLabels())
                kvc->DynamicsLabel(n) = kvc->KinematicsLabel(n);
            for (uint8_t c = 1; c <= 3; c++) {
                const double builtin = 3 * k + c;
                kvc->F(n, c) = p0 != nullptr ? p0[static_cast<size_t>(s) * k + c - 1] : builtin;
                if (!nomoments)
                    kvc->M(n, c) = p0 != nullptr ? p0[static_cast<size_t>(s) * k + 2 + c] : builtin;
            }
        }
    }
}

} // namespace
} // namespace netpeer_nodes_obj

using namespace netpeer_nodes_obj;

void test_run(void)
{
    netpeer_common::run_steps(
        keep_going, iters, iters_random, sleeptime, steps, [] { return kvc->GetMotion(); },
        [](int i) { netpeer_common::show_nodal_iteration(settings, view, kvc->bVerbose(), steps, i); },
        [](int i) {
            netpeer_common::next_loads_from_file(settings, steps, i);
            fill_loads();
        },
        [](bool last) { return kvc->PutForces(last); });
    delete kvc;
    kvc = nullptr;
    std::free(p0);
    p0 = nullptr;
}
