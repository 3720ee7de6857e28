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

/* The listings read the coupling record's buffers. */
void ref_kinematics(netpeer_common::NodeKinematics *out)
{
    netpeer_common::record_ref_kinematics(kvcx, out);
}
void node_kinematics(int k, netpeer_common::NodeKinematics *out)
{
    netpeer_common::record_node_kinematics(kvcx, k, nomoments != 0, out);
}

/* The listings reach the coupling through its buffers; the file's matrix
** rows are set apart by two blanks. */
const netpeer_common::NodalView view = {ref_kinematics, node_kinematics, "  "};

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
            netpeer_common::fill_nodal_loads(settings, &kvcx, nullptr, true);
        },
        [](bool last) { return kvc_nodal_put_forces(&kvcx, last); });
    kvc_nodal_destroy(&kvcx);
    std::free(p0);
    p0 = nullptr;
}
