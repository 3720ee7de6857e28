/*
** netpeer_modes.cpp: the modal network peer.
**
** netpeer_modes plays the external code of a modal co-simulation with the
** Korvo solver over TCP: every iteration of every time step it receives the
** modal coordinates and their rates (and, with -r, the reference node's
** kinematics), lists them with -v, and sends back one generalised force per
** mode (and a force and moment on the reference node), from -p and -f or
** built-in values.  It is deliberately small: no input or output file, no
** traces, one routine with its state in local variables; its command line
** is read by netpeer_modes_opts.
**
** Every command-line refusal prints its message (if any), then the usage
** text, and ends with status 1; so does every set-up failure (after the
** library's own message).  A first SIGINT or SIGTERM lets the current step
** finish and ends the run in order (status 0); a second ends the process.
*/
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "kvc.h"
#include "kvstdio.h"
#include "netpeer_common.h"
#include "netpeer_modes_opts.h"

namespace {

using namespace netpeer_common;

volatile std::sig_atomic_t keep_going = 1; /* the step loop runs while > 0 */

/* Asks the step loop to stop at the end of the step; a second signal takes
** the default action. */
void sh(int signum)
{
    keep_going = 0;
    std::signal(signum, SIG_DFL);
}

/* Lists the reference node's kinematics (no heading line). */
void list_ref(const kvc_rigid_t &r)
{
    const double *x = &r.r_ptr.double_r_ptr[r.r_k_x];
    const double *m = &r.r_ptr.double_r_ptr[r.r_k_r];
    const double *v = &r.r_ptr.double_r_ptr[r.r_k_xp];
    const double *w = &r.r_ptr.double_r_ptr[r.r_k_omega];
    std::printf("x={%+16.8e,%+16.8e,%+16.8e}\n", x[0], x[1], x[2]);
    std::printf("R={{%+16.8e,%+16.8e,%+16.8e};\n", m[0], m[3], m[6]);
    std::printf("   {%+16.8e,%+16.8e,%+16.8e};\n", m[1], m[4], m[7]);
    std::printf("   {%+16.8e,%+16.8e,%+16.8e}};\n", m[2], m[5], m[8]);
    std::printf("v={%+16.8e,%+16.8e,%+16.8e}\n", v[0], v[1], v[2]);
    std::printf("w={%+16.8e,%+16.8e,%+16.8e}\n", w[0], w[1], w[2]);
}

} // namespace

int main(int argc, char *argv[])
{
    if (kvstdio_guard() != 0)
        return 1;
    netpeer_modes::ModalOptions o;
    netpeer_modes::parse_modal_options(argc, argv, &o);
    const int iters = o.iters, iters_random = o.iters_random, sleeptime = o.sleeptime, refnode = o.refnode;
    const unsigned modes = o.modes;
    const double *fx = o.fx, *f0 = o.f0;
    double *p0 = o.p0;       /* generalised forces from -p; owned */
    static kvc_modal_t kvcx; /* the coupling record, zero-filled */
    kvcx.kvc.verbose = o.verbose;
    kvcx.kvc.data_and_next = static_cast<char>(o.data_and_next);

    const bool connected = kvc_inet_init(&kvcx.kvc, o.host, o.port) == 0;
    if (connected)
        (void)kvc_keepalive(&kvcx.kvc, 0, 0, 0); /* a failure is reported there; the run works without it */
    if (!connected || kvc_modal_init(&kvcx, refnode, modes) != 0 || kvc_modal_negotiate_request(&kvcx) != 0) {
        /* A set-up failure releases what the set-up got, as the end of a
        ** run does. */
        kvc_modal_destroy(&kvcx);
        std::free(p0);
        return 1;
    }
    install_interrupt_handlers(sh);

    const kvc_rigid_t &r = kvcx.kvcr;
    unsigned steps = 0; /* completed steps; the listing does not show them */
    run_steps(
        keep_going, iters, iters_random, sleeptime, steps, [&] { return kvc_modal_get_motion(&kvcx); },
        [&](int) {
            if (refnode && kvcx.kvc.verbose)
                list_ref(r);
            if (modes > 0 && kvcx.kvc.verbose) {
                for (unsigned m = 0; m < modes; m++)
                    std::printf("mode #%d: %+16.8e %+16.8e\n", static_cast<int>(m), kvcx.m[m], kvcx.m[modes + m]);
            }
        },
        [&](int) {
            if (refnode) {
                double *f = &kvcx.kvcr.r_ptr.double_r_ptr[r.r_d_f];
                double *mo = &kvcx.kvcr.r_ptr.double_r_ptr[r.r_d_m];
                for (int c = 0; c < 3; c++) {
                    f[c] = f0 != nullptr ? fx[c] : c + 1;
                    mo[c] = f0 != nullptr ? fx[3 + c] : c + 4;
                }
            }
            for (unsigned m = 0; m < modes; m++)
                kvcx.m[2 * modes + m] = p0 != nullptr ? p0[m] : m + 1;
        },
        [&](bool last) { return kvc_modal_put_forces(&kvcx, last); });
    kvc_modal_destroy(&kvcx);
    std::free(p0);
    return 0;
}
