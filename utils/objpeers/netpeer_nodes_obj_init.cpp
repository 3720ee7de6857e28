/*
** netpeer_nodes_obj_init.cpp: configuration, command line and set-up of
** the object-variant nodal peer.
**
** The options, their order constraints, checks and messages are those of
** netpeer_nodes, read by the same shared reader (netpeer_common), but
** nothing is traced while they are read (only -c still prints its
** iteration count).  The set-up differs in order: the coupling
** object is laid out first, so an impossible layout is refused before any
** connection exists, and only then are the host, the connection and the
** negotiation dealt with.  -t, -v and -x are handed to the object after its
** Initialize, which would otherwise wipe them: a user who asks the peer to
** wait for the solver gets the wait.
*/
#include "netpeer_nodes_obj.h"
#include "netpeer_nodes_obj_int.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace netpeer_nodes_obj {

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
KVCBase::Rot rot = KVCBase::MAT;
KVCBase::Rot refnoderot = KVCBase::NONE;
char *host = nullptr;
uint16_t port = 65535;
int timeout = 0;
int verbose = 0;
int data_and_next = 0;
KVCNodal *kvc = nullptr;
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

/* Where -R, -t, -v and -x put their values: the module's own variables,
** handed to the object once it is laid out. */
void set_rot(unsigned form)
{
    rot = static_cast<KVCBase::Rot>(form);
}
void set_timeout(int seconds)
{
    timeout = seconds;
}
void set_verbose()
{
    verbose = 1;
}
void set_data_and_next()
{
    data_and_next = 1;
}

} // namespace
} // namespace netpeer_nodes_obj

using namespace netpeer_nodes_obj;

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
    const netpeer_common::NodalVariant variant = {false, set_rot, set_timeout, set_verbose, set_data_and_next};
    netpeer_common::parse_nodal_options(argc, argv, settings, variant);

    if (refnode && refnoderot == KVCBase::NONE)
        refnoderot = rot;
    if (nomoments)
        rot = KVCBase::NONE;

    /* Failures from here on end the process without deleting the object:
    ** the process end releases it. */
    kvc = new (std::nothrow) KVCNodal();
    if (kvc == nullptr) {
        std::fprintf(stderr, "netpeer_nodes: unable to allocate the coupling object\n");
        std::exit(1);
    }
    if (kvc->Initialize(refnoderot, static_cast<unsigned>(nodes), labels != 0, rot, accelerations != 0) != 0) {
        std::fprintf(stderr, "netpeer_nodes: KVCNodal::Initialize() failed\n");
        usage();
    }
    kvc->SetTimeout(timeout);
    kvc->SetVerbose(verbose != 0);
    kvc->SetDataAndNext(data_and_next != 0);
    if (host == nullptr)
        usage();
    if (kvc->Init(host, port) != 0)
        std::exit(1);
    /* A failure is reported there; the run works without the probes. */
    (void)kvc->KeepAlive();
    if (kvc->Negotiate() != 0)
        std::exit(1);

    netpeer_common::install_interrupt_handlers(sh);
}
