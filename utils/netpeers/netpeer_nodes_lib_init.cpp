/*
** netpeer_nodes_lib_init.cpp: the nodal peer's configuration, command line
** and set-up.
**
** All state is module-level because a process plays exactly one coupling.
** The command line is read by the options reader the object variant shares
** (netpeer_common), strictly in command-line order, and here every option
** is traced on standard output as it is handled, so that a user can see how
** far the program got before a refusal.  Every refusal prints its message
** (if any), then the usage text, and ends the process with status 1.
**
** The set-up order is fixed: connect, lay out, negotiate, and only then
** install the interrupt handlers, so an interrupt during the set-up ends
** the process at once.
*/
#include "netpeer_nodes_lib.h"
#include "netpeer_nodes_lib_int.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace netpeer_nodes {

volatile std::sig_atomic_t keep_going = 1;
int sleeptime = 1;
int iters = 1;
int iters_random = 0;
unsigned steps = 0;
int nomoments = 0;
int refnode = 0;
int nodes = 0;
int labels = 0;
int accelerations = 0;
unsigned rot = KVC_ROT_MAT;
char *host = nullptr;
uint16_t port = 65535;
kvc_nodal_t kvcx;
double fx[6];
double *f0 = nullptr;
double *p0 = nullptr;
int inpfile = 0;
int outfile = 0;
std::FILE *inputfile = nullptr;
std::FILE *outputfile = nullptr;

const netpeer_common::NodalSettings settings = {sleeptime, iters,         iters_random, nomoments, refnode,   nodes,
                                                labels,    accelerations, host,         port,      fx,        f0,
                                                p0,        inpfile,       outfile,      inputfile, outputfile};

namespace {

/* Where -R, -t, -v and -x put their values: the orientation word and the
** coupling record's connection settings. */
void set_rot(unsigned form)
{
    rot = form;
}
void set_timeout(int seconds)
{
    kvcx.kvc.timeout = seconds;
}
void set_verbose()
{
    kvcx.kvc.verbose = 1;
}
void set_data_and_next()
{
    kvcx.kvc.data_and_next = 1;
}

} // namespace
} // namespace netpeer_nodes

using namespace netpeer_nodes;

void usage(void)
{
    netpeer_common::usage_exit(netpeer_common::nodal_usage_text);
}

void sh(int signum)
{
    keep_going = 0;
    std::signal(signum, SIG_DFL);
}

void test_init(int argc, char *argv[])
{
    const netpeer_common::NodalVariant variant = {true, set_rot, set_timeout, set_verbose, set_data_and_next};
    netpeer_common::parse_nodal_options(argc, argv, settings, variant);

    /* Without moments the nodes carry no orientation; the chosen form goes
    ** to the reference node instead. */
    if (nomoments)
        rot = (rot & KVC_ROT_MASK) << 4;
    if (kvcx.kvc.verbose == 1)
        std::fprintf(stderr, "netpeer_nodes: Finished parsing input\n ");
    if (host == nullptr)
        usage();
    if (kvcx.kvc.verbose == 1)
        std::printf("netpeer_nodes: Initialising inet socket (%s:%d)\n ", host, port);

    int r = kvc_inet_init(&kvcx.kvc, host, port);
    if (r != 0) {
        std::fprintf(stderr, "netpeer_nodes: kvc_inet_init call failed (return value %d)\n ", r);
        std::exit(1);
    }
    /* A failure is reported there; the run works without the probes. */
    (void)kvc_keepalive(&kvcx.kvc, 0, 0, 0);
    if (kvc_nodal_init(&kvcx, refnode, static_cast<unsigned>(nodes), labels, rot, accelerations) != 0) {
        std::fprintf(stderr, "netpeer_nodes: kvc_nodal_init call failed, exiting\n ");
        std::exit(1);
    }
    if (kvc_nodal_negotiate_request(&kvcx) != 0)
        std::exit(1);

    netpeer_common::install_interrupt_handlers(sh);
}
