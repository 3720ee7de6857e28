/*
** netpeer_modes.cpp: the modal network peer.
**
** netpeer_modes plays the external code of a modal co-simulation with the
** Korvo solver over TCP: every iteration of every time step it receives the
** modal coordinates and their rates (and, with -r, the reference node's
** kinematics), lists them with -v, and sends back one generalised force per
** mode (and a force and moment on the reference node), from -p and -f or
** built-in values.  It is deliberately small: no input or output file, no
** traces, one routine with its state in local variables.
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
#include <unistd.h>

#include "kvc.h"
#include "kvstdio.h"
#include "netpeer_common.h"

namespace {

using namespace netpeer_common;

volatile std::sig_atomic_t keep_going = 1; /* the step loop runs while > 0 */

const char usage_text[] =
    "usage: dorudodevi [options]\n"
    "\t-c [random:]<c>\tnumber of iterations\n"
    "\t-f {fx,fy,fz,mx,my,mz} reference node force/moment\n"
    "\t-H <url>\tURL (local://path | inet://host:port) note local sockets not supported on Windows\n"
    "\t-M <modes>\tmodes number\n"
    "\t-p {p1,...,pM}\tmodal forces (need -M first)\n"
    "\t-r\t\tuse reference node data\n"
    "\t-s <sleeptime>\tsleep time between tries\n"
    "\t-v\t\tverbose\n"
    "\t-x\t\tdata_and_next\n";

/* Writes the usage text on standard error and ends the process (1). */
[[noreturn]] void usage() { usage_exit(usage_text); }

/* Asks the step loop to stop at the end of the step; a second signal takes
** the default action. */
void sh(int signum)
{
    keep_going = 0;
    std::signal(signum, SIG_DFL);
}

/*
** Reads n comma-separated numbers of arg into v.  name is the letter used
** in the messages ("f" or "p"); every error is a refusal.
*/
void parse_list(const char *arg, double *v, unsigned n, char name)
{
    const char *p = arg;
    for (unsigned i = 0; i < n; i++) {
        char *end;
        v[i] = std::strtod(p, &end);
        if (end == p)
            refuse(usage_text, "netpeer_modes: unable to parse %c[%u]\n", name, i);
        p = end;
        if (i + 1 < n) {
            if (*p != ',')
                refuse(usage_text, "netpeer_modes: unable to parse past %c[%u]\n", name, i);
            p++;
        } else if (*p != '\0') {
            refuse(usage_text, "netpeer_modes: extra cruft past %c[%u]\n", name, i);
        }
    }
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
    int sleeptime = 1;          /* seconds to sleep per iteration; 0: none */
    int iters = 1;              /* iterations per step, or bound of the random count */
    int iters_random = 0;       /* draw each step's iteration count */
    char *host = nullptr;       /* host name, inside the -H argument */
    uint16_t port = 65535;      /* TCP port; 65535 until -H gives one */
    int refnode = 0;            /* a reference node block is exchanged */
    unsigned modes = 0;         /* number of modes */
    static kvc_modal_t kvcx;    /* the coupling record, zero-filled */
    double fx[6] = {0, 0, 0, 0, 0, 0}; /* reference-node force, moment */
    double *f0 = nullptr;       /* fx once -f was given */
    double *p0 = nullptr;       /* generalised forces from -p; owned */

    int opt;
    while ((opt = getopt(argc, argv, "c:f:H:M:p:rs:vx")) != -1) {
        switch (opt) {
        case 'c':
            if (has_prefix_nocase(optarg, "random:")) {
                iters_random = 1;
                iters = read_int(optarg + 7);
            } else {
                iters = read_int(optarg);
                std::printf("iterations: %d\n", iters);
            }
            if (iters <= 0)
                refuse(usage_text, "netpeer_modes: invalid iterations %s\n", optarg);
            break;
        case 'f':
            if (f0 != nullptr)
                refuse(usage_text, "netpeer_modes: -f already provided\n");
            parse_list(optarg, fx, 6, 'f');
            f0 = fx;
            break;
        case 'H':
            parse_inet_url(optarg, "netpeer_modes", false, usage_text, &host, &port);
            break;
        case 'M': {
            if (p0 != nullptr)
                refuse(usage_text, "netpeer_modes: -M cannot follow -p\n");
            int m = read_int(optarg);
            if (m <= 0)
                refuse(usage_text, "netpeer_modes: invalid mode number %s\n", optarg);
            modes = static_cast<unsigned>(m);
            break;
        }
        case 'p':
            if (p0 != nullptr)
                refuse(usage_text, "netpeer_modes: -p already provided\n");
            if (modes == 0)
                refuse(usage_text, "netpeer_modes: -p requires -M\n");
            p0 = static_cast<double *>(std::calloc(modes, sizeof(double)));
            if (p0 == nullptr) {
                std::fprintf(stderr, "netpeer_modes: malloc for modal force values failed\n");
                return 1;
            }
            parse_list(optarg, p0, modes, 'p');
            break;
        case 'r':
            refnode = 1;
            break;
        case 's': {
            int s = read_int(optarg);
            if (s < 0)
                refuse(usage_text, "netpeer_modes: invalid iters %s\n", optarg);
            sleeptime = s;
            break;
        }
        case 'v':
            kvcx.kvc.verbose = 1;
            break;
        case 'x':
            kvcx.kvc.data_and_next = 1;
            break;
        default: /* unknown option or missing argument */
            usage();
        }
    }

    if (host == nullptr)
        usage();
    const bool connected = kvc_inet_init(&kvcx.kvc, host, port) == 0;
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
