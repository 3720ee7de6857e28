/*
** netpeer_nodes_mpi.cpp: the nodal network peer for mpirun.
**
** It plays netpeer_nodes as an MPI-parallel flow solver would: the -N nodes
** are split over the ranks (rank r owns a contiguous slice, the first N mod
** size ranks one node more), the partitioned layer (kvc_mpi) connects and
** negotiates at rank 0, hands every rank its nodes' kinematics and gathers
** their loads, and each rank fills the built-in or -p loads of its own
** global nodes.  The reference node's load is rank 0's; the other ranks add
** -0.0, which leaves the sum unchanged to the bit.  So what the solver
** receives is byte for byte what netpeer_nodes with the same options sends.
**
** The options are netpeer_nodes' own, less the files (-i, -o), read by the
** same reader on every rank (mpirun gives all of them the same command
** line).  Only rank 0 speaks: the other ranks' standard output goes to the
** null device, and their standard error too while the options are read, so
** that a refusal is shown once; rank 0 shows the listing (-v) of every node
** from the whole coupling it holds.  Ranks stop together: a failure reaches
** all of them through the layer, and an interrupt ends the run at the end
** of a step only when every rank has seen it.
*/
#include "kvc_mpi.h"
#include "kvstdio.h"
#include "netpeer_common.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

const char prog[] = "netpeer_nodes_mpi";

const char usage_text[] = "usage: mpirun [-np <ranks>] netpeer_nodes_mpi [options]\n"
                          "\t-a\t\tuse accelerations\n"
                          "\t-c [random:]<c>\tnumber of iterations\n"
                          "\t-f {fx,fy,fz,mx,my,mz} reference node force/moment\n"
                          "\t-H <url>\tURL (inet://host:port)\n"
                          "\t-l\t\tlabels\n"
                          "\t-n\t\tonly forces, no moments\n"
                          "\t-N <nodes>\tnodes number, split over the ranks\n"
                          "\t-p {f0x,f0y,f0z,m0x,m0y,m0z,...}\tnodal forces (need -N first)\n"
                          "\t-r\t\tuse reference node data\n"
                          "\t-R {mat|theta|euler123}\torientation format\n"
                          "\t-s <sleeptime>\tsleep time between tries\n"
                          "\t-t <timeout>\thow long to wait for connection\n"
                          "\t-v\t\tverbose\n"
                          "\t-x\t\tdata_and_next\n";

volatile std::sig_atomic_t keep_going = 1; /* this rank saw no interrupt */
volatile std::sig_atomic_t all_going = 1;  /* no rank saw one by the end of the last step */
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
double fx[6];
double *f0 = nullptr;
double *p0 = nullptr;
int inpfile = 0;
int outfile = 0;
std::FILE *inputfile = nullptr;
std::FILE *outputfile = nullptr;
kvc_mpi_nodal_t cpl;   /* the partitioned coupling */
int rank = 0;          /* this rank in MPI_COMM_WORLD */
int ranks = 1;         /* ranks in MPI_COMM_WORLD */
bool refusing = false; /* reading the options: an exit now is every rank's */

const netpeer_common::NodalSettings settings = {sleeptime, iters,         iters_random, nomoments, refnode,   nodes,
                                                labels,    accelerations, host,         port,      fx,        f0,
                                                p0,        inpfile,       outfile,      inputfile, outputfile};

void set_rot(unsigned form)
{
    rot = form;
}
void set_timeout(int seconds)
{
    cpl.whole.kvc.timeout = seconds;
}
void set_verbose()
{
    cpl.whole.kvc.verbose = 1;
}
void set_data_and_next()
{
    cpl.whole.kvc.data_and_next = 1;
}

void sh(int signum)
{
    keep_going = 0;
    std::signal(signum, SIG_DFL);
}

/*
** At exit: every rank refuses the same command line, so an exit while the
** options are read is every rank's, and MPI is finalised in order.  Any
** other exit that did not finalise is this rank's alone: it aborts the job
** rather than leave the other ranks waiting for it.
*/
void at_exit()
{
    int initialised = 0, finalised = 0;
    MPI_Initialized(&initialised);
    MPI_Finalized(&finalised);
    if (!initialised || finalised)
        return;
    if (refusing)
        MPI_Finalize();
    else
        MPI_Abort(MPI_COMM_WORLD, 1);
}

/* Points fd at the null device (the other ranks' output). */
void to_null(int fd)
{
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
        dup2(null, fd);
        close(null);
    }
}

/* The listings show the whole coupling, which rank 0 holds. */
void ref_kinematics(netpeer_common::NodeKinematics *out)
{
    netpeer_common::record_ref_kinematics(cpl.whole, out);
}
void node_kinematics(int k, netpeer_common::NodeKinematics *out)
{
    netpeer_common::record_node_kinematics(cpl.whole, k, nomoments != 0, out);
}
const netpeer_common::NodalView view = {ref_kinematics, node_kinematics, "  "};

/* Ends a failed set-up on every rank, after rank 0's message. */
[[noreturn]] void set_up_failed()
{
    if (rank == 0) {
        if (cpl.mpi.failure == KVC_MPI_FAIL_CONNECT)
            std::fprintf(stderr, "%s: kvc_inet_init call failed (return value %d)\n ", prog, -1);
        else if (cpl.mpi.failure == KVC_MPI_FAIL_LAYOUT)
            std::fprintf(stderr, "%s: kvc_nodal_init call failed, exiting\n ", prog);
    }
    kvc_mpi_nodal_destroy(&cpl);
    std::fflush(stdout);
    MPI_Finalize();
    std::exit(1);
}

/* Reads the command line, splits the nodes and sets the coupling up;
** returns only on success. */
void set_up(int argc, char *argv[])
{
    const int saved_err = dup(2);
    if (rank != 0) {
        to_null(1);
        to_null(2);
    }
    refusing = true;
    netpeer_common::NodalVariant variant = {true, set_rot, set_timeout, set_verbose, set_data_and_next};
    variant.prog = prog;
    variant.usage_text = usage_text;
    variant.optstring = "ac:f:H:lnN:p:rR:s:t:vx";
    netpeer_common::parse_nodal_options(argc, argv, settings, variant);
    if (nomoments)
        rot = (rot & KVC_ROT_MASK) << 4;
    if (cpl.whole.kvc.verbose == 1 && rank == 0)
        std::fprintf(stderr, "%s: Finished parsing input\n ", prog);
    if (host == nullptr)
        netpeer_common::usage_exit(usage_text);
    refusing = false;
    if (saved_err >= 0) {
        dup2(saved_err, 2);
        close(saved_err);
    }
    if (cpl.whole.kvc.verbose == 1)
        std::printf("%s: Initialising inet socket (%s:%d)\n ", prog, host, port);

    const unsigned share = static_cast<unsigned>(nodes) / static_cast<unsigned>(ranks);
    const unsigned extra = static_cast<unsigned>(nodes) % static_cast<unsigned>(ranks);
    const unsigned mine = share + (static_cast<unsigned>(rank) < extra ? 1 : 0);
    if (kvc_mpi_nodal_init(&cpl, MPI_COMM_WORLD, 0, host, port, refnode, mine, nullptr, labels, rot, accelerations) !=
        0)
        set_up_failed();
    netpeer_common::install_interrupt_handlers(sh);
}

/* Sends the loads; at the end of each step the ranks agree on going on. */
int send_loads(bool last)
{
    const int rc = kvc_mpi_nodal_put_forces(&cpl, last);
    if (rc == 0 && last) {
        int mine = keep_going > 0 ? 1 : 0, all = 0;
        MPI_Allreduce(&mine, &all, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
        all_going = all;
    }
    return rc;
}

} // namespace

int main(int argc, char *argv[])
{
    /* Before MPI opens anything: a closed standard stream must not hand its
    ** descriptor to the coupling socket. */
    if (kvstdio_guard() != 0)
        return 1;
    MPI_Init(&argc, &argv);
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &ranks);
    std::atexit(at_exit);
    set_up(argc, argv);

    netpeer_common::run_steps(
        all_going, iters, iters_random, sleeptime, steps, [] { return kvc_mpi_nodal_get_motion(&cpl); },
        [](int i) {
            if (rank == 0)
                netpeer_common::show_nodal_iteration(settings, view, cpl.whole.kvc.verbose != 0, steps, i);
        },
        [](int) { netpeer_common::fill_nodal_loads(settings, &cpl.local, cpl.global_index, rank == 0); }, send_loads);
    kvc_mpi_nodal_destroy(&cpl);
    std::free(p0);
    p0 = nullptr;
    std::fflush(stdout);
    MPI_Finalize();
    return 0;
}
