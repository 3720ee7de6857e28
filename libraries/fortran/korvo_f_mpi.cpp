/*
** korvo_f_mpi.cpp: the C side of the Fortran module's partitioned
** couplings (kvc_mpi).
**
** An MPI communicator comes as Fortran's handle (MPI_Fint) and is converted
** with MPI_Comm_f2c; global node numbers come from Fortran counting from 1,
** and the layer's messages count so too.  The arguments only Fortran can
** get wrong (a global_number array shorter than the count, a number below
** 1, a negative count, the root's port out of range) are checked here on
** every rank and agreed on in one all-reduce before the layer's set-up, so
** that a bad argument anywhere fails every rank alike (KVC_MPI_FAIL_ARGUMENT)
** with one message from the rank that gave it.  Every accessor takes a null
** handle (never set up, or destroyed) and gives nothing; an exchange on one
** is refused with a message.
*/
#include "korvo_f_lines.h"
#include "kvc_mpi.h"
#include "kvc_words.h"

#include <cstdint>
#include <new>
#include <vector>

using korvo_f::Quiet;
using korvo_f::say;

namespace {

template <typename Record>
Record *fresh()
{
    return new (std::nothrow) Record(); /* zero-filled, as the layer asks */
}

void apply(kvc_mpi_t *mpi, kvc_t *whole, int timeout, int data_and_next, int verbose, int ka_off, int ka_idle,
           int ka_interval, int ka_count, int busy_wait)
{
    whole->timeout = timeout;
    whole->data_and_next = static_cast<char>(data_and_next != 0);
    whole->verbose = static_cast<char>(verbose != 0);
    mpi->keepalive = kvc_mpi_keepalive_t{ka_off, ka_idle, ka_interval, ka_count};
    mpi->busy_wait = busy_wait;
}

/*
** The module's own checks, agreed on by every rank of comm: ok is this
** rank's.  True on every rank when every rank's are good; false on every
** rank otherwise, with failure set.  Without MPI there is nothing to agree
** with: the layer's set-up then reports that.
*/
bool agreed(MPI_Fint fcomm, bool ok, int *failure)
{
    int initialised = 0;
    MPI_Initialized(&initialised);
    if (!initialised)
        return true;
    int mine = ok ? 1 : 0, all = 0;
    MPI_Allreduce(&mine, &all, 1, MPI_INT, MPI_MIN, MPI_Comm_f2c(fcomm));
    if (all == 1)
        return true;
    *failure = KVC_MPI_FAIL_ARGUMENT;
    return false;
}

/* This rank in comm, or -1 without MPI. */
int rank_in(MPI_Fint fcomm)
{
    int initialised = 0, rank = -1;
    MPI_Initialized(&initialised);
    if (initialised)
        MPI_Comm_rank(MPI_Comm_f2c(fcomm), &rank);
    return rank;
}

/* After a failed set-up: the solver's refusal in words at the root, or
** the root's last line where only standard output had it. */
template <typename M>
void report_set_up(const M *m, unsigned long count, Quiet &q)
{
    if (m->mpi.rank == m->mpi.root && m->mpi.failure == KVC_MPI_FAIL_NEGOTIATE && m->whole.kvc.cmd == ES_ABORT) {
        q.forget();
        say("the solver refused: %s\n", kvc_request_words(m->whole.kvcr.flags, count).c_str());
    }
    q.report_failure();
}

/* An exchange call with the library's lines taken as the root's verbose
** says. */
template <typename M, typename F>
int exchange(void *h, F call, bool put)
{
    M *m = static_cast<M *>(h);
    if (m == nullptr) {
        say("%s: the coupling is not set up, or destroyed\n", put ? "korvo_put_forces" : "korvo_get_motion");
        return -1;
    }
    Quiet q(m->whole.kvc.verbose != 0);
    const int rc = call(m);
    if (rc == -1)
        q.report_failure();
    return rc;
}

} // namespace

extern "C" {

void *korvo_f_mpi_nodal_new(void)
{
    return fresh<kvc_mpi_nodal_t>();
}

/* global_number: given entries (given < 0: none given, ranks and nodes in
** order). */
int korvo_f_mpi_nodal_init(void *h, MPI_Fint comm, int root, const char *host, int port, int refnode, int nodes,
                           const int *global_number, int given, int labels, int rot, int accels, int timeout,
                           int data_and_next, int verbose, int ka_off, int ka_idle, int ka_interval, int ka_count,
                           int busy_wait)
{
    kvc_mpi_nodal_t *m = static_cast<kvc_mpi_nodal_t *>(h);
    if (m == nullptr)
        return -1;
    apply(&m->mpi, &m->whole.kvc, timeout, data_and_next, verbose, ka_off, ka_idle, ka_interval, ka_count, busy_wait);
    m->mpi.number_from_one = 1;
    const int rank = rank_in(comm);
    const char *call = "korvo_mpi_nodal_init";
    bool ok = korvo_f::count_ok(call, "nodes", nodes) && (rank != root || korvo_f::port_ok(call, port));
    if (ok && given >= 0 && given < nodes) {
        say("rank %d: global_number has %d entries, fewer than its %d nodes\n", rank, given, nodes);
        ok = false;
    }
    /* Numbers from 1 become indices from 0. */
    std::vector<uint32_t> index;
    for (int j = 0; ok && given >= 0 && j < nodes; j++) {
        if (global_number[j] < 1) {
            say("rank %d: global_number(%d) is %d: global numbers count from 1\n", rank, j + 1, global_number[j]);
            ok = false;
        } else {
            index.push_back(static_cast<uint32_t>(global_number[j] - 1));
        }
    }
    if (!agreed(comm, ok, &m->mpi.failure))
        return -1;
    Quiet q(verbose != 0);
    const int rc = kvc_mpi_nodal_init(m, MPI_Comm_f2c(comm), root, host, static_cast<unsigned short>(port), refnode,
                                      static_cast<unsigned>(nodes), index.empty() ? nullptr : index.data(), labels,
                                      static_cast<unsigned>(rot), accels);
    if (rc != 0)
        report_set_up(m, m->whole.nodes, q);
    return rc;
}

int korvo_f_mpi_nodal_get_motion(void *h)
{
    return exchange<kvc_mpi_nodal_t>(h, kvc_mpi_nodal_get_motion, false);
}

int korvo_f_mpi_nodal_put_forces(void *h, int last)
{
    return exchange<kvc_mpi_nodal_t>(
        h, [last](kvc_mpi_nodal_t *m) { return kvc_mpi_nodal_put_forces(m, last); }, true);
}

void korvo_f_mpi_nodal_free(void *h)
{
    kvc_mpi_nodal_t *m = static_cast<kvc_mpi_nodal_t *>(h);
    if (m == nullptr)
        return;
    {
        Quiet q(m->whole.kvc.verbose != 0);
        kvc_mpi_nodal_destroy(m);
    }
    delete m;
}

/* The rank's local record, for the serial accessors; null for a null
** handle. */
void *korvo_f_mpi_nodal_local(void *h)
{
    return h == nullptr ? nullptr : &static_cast<kvc_mpi_nodal_t *>(h)->local;
}

/* 0 the failure, 1 the whole coupling's nodes, 2 this rank, 3 the ranks;
** for a null handle KVC_MPI_FAIL_STATE and 0. */
int korvo_f_mpi_nodal_info(void *h, int what)
{
    const kvc_mpi_nodal_t *m = static_cast<kvc_mpi_nodal_t *>(h);
    if (m == nullptr)
        return what == 0 ? KVC_MPI_FAIL_STATE : 0;
    return what == 0   ? m->mpi.failure
           : what == 1 ? static_cast<int>(m->global_nodes)
           : what == 2 ? m->mpi.rank
                       : m->mpi.size;
}

/* Local node j's global number (from 1); 0 for a j out of range. */
int korvo_f_mpi_nodal_global(void *h, int j)
{
    const kvc_mpi_nodal_t *m = static_cast<kvc_mpi_nodal_t *>(h);
    return m != nullptr && m->global_index != nullptr && j >= 1 && static_cast<uint32_t>(j) <= m->local.nodes
               ? static_cast<int>(m->global_index[j - 1]) + 1
               : 0;
}

void *korvo_f_mpi_modal_new(void)
{
    return fresh<kvc_mpi_modal_t>();
}

int korvo_f_mpi_modal_init(void *h, MPI_Fint comm, int root, const char *host, int port, int refnode, int modes,
                           int timeout, int data_and_next, int verbose, int ka_off, int ka_idle, int ka_interval,
                           int ka_count, int busy_wait)
{
    kvc_mpi_modal_t *m = static_cast<kvc_mpi_modal_t *>(h);
    if (m == nullptr)
        return -1;
    apply(&m->mpi, &m->whole.kvc, timeout, data_and_next, verbose, ka_off, ka_idle, ka_interval, ka_count, busy_wait);
    const char *call = "korvo_mpi_modal_init";
    const bool ok = korvo_f::count_ok(call, "modes", modes) && (rank_in(comm) != root || korvo_f::port_ok(call, port));
    if (!agreed(comm, ok, &m->mpi.failure))
        return -1;
    Quiet q(verbose != 0);
    const int rc = kvc_mpi_modal_init(m, MPI_Comm_f2c(comm), root, host, static_cast<unsigned short>(port), refnode,
                                      static_cast<unsigned>(modes));
    if (rc != 0)
        report_set_up(m, m->whole.modes, q);
    return rc;
}

int korvo_f_mpi_modal_get_motion(void *h)
{
    return exchange<kvc_mpi_modal_t>(h, kvc_mpi_modal_get_motion, false);
}

int korvo_f_mpi_modal_put_forces(void *h, int last)
{
    return exchange<kvc_mpi_modal_t>(
        h, [last](kvc_mpi_modal_t *m) { return kvc_mpi_modal_put_forces(m, last); }, true);
}

void korvo_f_mpi_modal_free(void *h)
{
    kvc_mpi_modal_t *m = static_cast<kvc_mpi_modal_t *>(h);
    if (m == nullptr)
        return;
    {
        Quiet q(m->whole.kvc.verbose != 0);
        kvc_mpi_modal_destroy(m);
    }
    delete m;
}

void *korvo_f_mpi_modal_local(void *h)
{
    return h == nullptr ? nullptr : &static_cast<kvc_mpi_modal_t *>(h)->local;
}

/* The failure; KVC_MPI_FAIL_STATE for a null handle. */
int korvo_f_mpi_modal_failure(void *h)
{
    return h == nullptr ? KVC_MPI_FAIL_STATE : static_cast<kvc_mpi_modal_t *>(h)->mpi.failure;
}

} // extern "C"
