/*
** kvc_mpi_int.h: what the partitioned layer's modules share; not
** installed.
**
** Every rank's state changes only through results that all ranks agree on
** (an all-reduce or a broadcast from the root), so the ranks always take
** the same branch and meet in the same collectives.  These helpers are the
** points where that agreement is made.
*/
#ifndef KVC_MPI_INT_H
#define KVC_MPI_INT_H

#include "kvc_mpi.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kvc_mpi {

/* Consecutive local nodes whose global indices are consecutive too. */
struct Run {
    uint32_t global; /* global index of the first node */
    uint32_t local;  /* its local index on its rank */
    uint32_t count;  /* nodes in the run */
};

/* How one rank's nodes map into the whole coupling.  A node that several
** ranks hold (a shared partition node) goes to each of them; its loads are
** summed at the root, so they travel apart from the nodes held once. */
struct Part {
    uint32_t nodes = 0;                  /* the rank's node count */
    std::vector<Run> runs;               /* its nodes as runs, in local order: the kinematics */
    std::vector<Run> sole;               /* the runs of its nodes no other rank holds: their loads */
    std::vector<uint32_t> shared;        /* local indices of its shared nodes, in local order */
    std::vector<uint32_t> shared_global; /* root: their global indices */
    std::vector<char> first;             /* root: per shared node, whether this rank is its lowest holder */
    bool packed = false;                 /* too many runs: its blocks travel packed, whole */
    size_t staging = 0;                  /* root: byte offset of its packed block in the staging buffer */
    size_t shared_staging = 0;           /* root: byte offset of its shared nodes' loads in map->shared */
};

/* One node array of a block: bytes per node and where it starts. */
struct Array {
    size_t width; /* bytes per node (4 for labels) */
    char *base;   /* the array in a record; null without nodes */
};

/* The most arrays a nodal block has (kinematics: labels, x, orientation,
** xp, omega, xpp, omegap). */
const int max_arrays = 7;

/* The arrays of r's kinematics (kin) or dynamics block, in block order,
** from its flag word; their count. */
int node_arrays(const kvc_nodal_t &r, bool kin, Array *a);

/* Bytes of array a in a block of n nodes (labels padded to an even count). */
inline size_t array_bytes(const Array &a, uint32_t n)
{
    return a.width == 4 ? 4 * (static_cast<size_t>(n) + (n & 1)) : a.width * n;
}

/* Exchange calls, as the ranks compare them; a release while the run goes
** on takes part too, so that the others do not wait for it. */
enum Call { GET_MOTION = 1, PUT_FORCES = 2, DESTROY = 3 };

/* Clears a nodal or modal record for set-up, keeping the connection
** settings the caller put in it, with no socket, so that a release never
** closes a socket the record does not own. */
template <typename Record>
void prepare(Record *r)
{
    const kvc_t keep = r->kvc;
    std::memset(r, 0, sizeof *r);
    r->kvc.verbose = keep.verbose;
    r->kvc.timeout = keep.timeout;
    r->kvc.data_and_next = keep.data_and_next;
    r->kvc.recv_flags = keep.recv_flags;
    r->kvc.send_flags = keep.send_flags;
    r->kvc.sock = KVC_INVALID_SOCKET;
}

/* Prints "kvc_mpi: " and the message on standard error. */
#if defined(__GNUC__)
void complain(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
#else
void complain(const char *fmt, ...);
#endif

/* Ends the run of c with failure f on this rank (the caller guarantees
** every rank does the same); -1. */
int fail(kvc_mpi_t *c, int f);

/* True on every rank when ok is true on every rank. */
bool all_ok(kvc_mpi_t *c, bool ok);

/* The root's value of v, on every rank. */
int from_root(kvc_mpi_t *c, int v);

/*
** The first step of both set-ups.  Checks that MPI is initialised (a rank
** without it fails alone: there is nothing to agree with), duplicates comm
** into c->comm and checks on every rank that root is a rank of it, that
** local_ok holds everywhere and that params (n values) are the same on
** every rank.  Returns true on every rank, or false on every rank with
** c->failure set and the reason printed once.
*/
bool begin(kvc_mpi_t *c, MPI_Comm comm, int root, bool local_ok, const long long *params, int n);

/*
** The agreement every exchange call (named name in messages) starts with:
** false on every rank when the run is not going on (KVC_MPI_FAIL_STATE),
** when the ranks make different calls or give different last (the run
** ends with KVC_MPI_FAIL_STEP), or when the call is not the one due
** (KVC_MPI_FAIL_STATE, the run going on).  Costs one small all-reduce.
*/
bool in_step(kvc_mpi_t *c, Call call, int last, const char *name);

/*
** The release's part in that agreement: while the run goes on, a rank
** that releases its record meets the others' exchange call (or their own
** release) in it, and a release that not every rank makes ends the run
** with KVC_MPI_FAIL_STEP on every rank.  Nothing after the end of the run.
*/
void leave(kvc_mpi_t *c, const char *name);

/* Clears c for set-up, keeping the settings the caller put in it. */
void prepare_mpi(kvc_mpi_t *c);

/* Root: turns on keep-alive on the new connection kvc as c->keepalive
** says; a failure is reported there, and the run works without it. */
void keep_alive(const kvc_mpi_t *c, kvc_t *kvc);

/* Byte transfers of any size, split into messages that MPI's int counts
** can hold; the requests go to reqs.  Both ends must split alike, which
** they do for equal sizes. */
void isend_bytes(kvc_mpi_t *c, const void *buf, size_t size, int dest, int tag, std::vector<MPI_Request> &reqs);
void irecv_bytes(kvc_mpi_t *c, void *buf, size_t size, int src, int tag, std::vector<MPI_Request> &reqs);
/* Waits for reqs and empties it. */
void wait_all(std::vector<MPI_Request> &reqs);
/* Waits for req as c says: MPI's own wait with busy_wait, else polling
** with pauses that grow. */
void wait_for(const kvc_mpi_t *c, MPI_Request *req);
/* MPI_Bcast and MPI_Allreduce, waited for by wait_for. */
void bcast(kvc_mpi_t *c, void *buf, int count, MPI_Datatype type);
void allreduce(kvc_mpi_t *c, const void *in, void *out, int count, MPI_Datatype type, MPI_Op op);
/* Broadcasts size bytes from the root's buf into every rank's buf. */
void bcast_bytes(kvc_mpi_t *c, void *buf, size_t size);

/* Sums contributions held rank after rank (count values per rank) into
** out, in rank order starting from rank 0's value, so that -0.0 stays the
** identity and the result is the same whatever MPI does. */
void sum_in_rank_order(const double *contributions, int ranks, size_t count, double *out);

/* Releases what every record kind has: the bookkeeping and the
** communicator. */
void release(kvc_mpi_t *c);

/*
** Nodal set-up, after the records are laid out: when every rank runs on
** one machine and holds one slice of the whole coupling shared with no
** other, moves the root's whole record into memory all ranks reach and
** makes each rank's local arrays its slice of it.  True on every rank when
** done, false on every rank when not (nothing changed).
*/
bool share_memory(kvc_mpi_nodal_t *m);
/* Orders this rank's accesses to the shared record (a no-op without one). */
void sync_memory(kvc_mpi_t *c);
/* Undoes share_memory before the records are released. */
void release_memory(kvc_mpi_nodal_t *m);

/* The reference-node kinematics and the command, as the root broadcasts
** them after each receive. */
struct MotionHeader {
    int32_t rc;  /* the root's receive result */
    int32_t cmd; /* the command received */
};

/* Broadcasts the root's receive result rc (that of the serial receive on
** the connection kvc), command and reference-node kinematics (from whole)
** to every rank's local_kvc and local.  Returns 0, KVC_MPI_END after the
** solver's ES_ABORT, or -1 after a failed receive (the run ended). */
int share_motion(kvc_mpi_t *c, int rc, const kvc_t *kvc, const kvc_rigid_t *whole, kvc_t *local_kvc,
                 kvc_rigid_t *local);

/* Broadcasts the root's send result and command; the root's result. */
int share_sent(kvc_mpi_t *c, int rc, const kvc_t *kvc, kvc_t *local_kvc);

/* True when a load transfer with last carries loads (not a bare
** ES_GOTO_NEXT_STEP). */
inline bool carries_loads(const kvc_mpi_t *c, int last)
{
    return !last || c->data_and_next;
}

/*
** The frame of every receive, for either record kind: the agreement, the
** root's serial receive, the broadcast of its result, command and reference
** node, and then, when kinematics came, spread(m) to hand out the rest.
** Returns 0, KVC_MPI_END (the solver's orderly end) or -1, the same on
** every rank.
*/
template <typename M, typename Get, typename Spread>
int get_motion(M *m, Get serial_get, Spread spread, const char *name)
{
    if (m == nullptr)
        return -1;
    kvc_mpi_t *c = &m->mpi;
    if (!in_step(c, GET_MOTION, 0, name))
        return -1;
    int rc = 0;
    if (c->rank == c->root) {
        rc = serial_get(&m->whole);
        sync_memory(c);
    }
    const int shared = share_motion(c, rc, &m->whole.kvc, &m->whole.kvcr, &m->local.kvc, &m->local.kvcr);
    if (shared != 0)
        return shared;
    if (m->local.kvc.cmd != ES_GOTO_NEXT_STEP)
        spread(m);
    c->expect = PUT_FORCES;
    return 0;
}

/*
** The frame of every send: the agreement, gather(m) when loads go out, the
** root's serial send and the broadcast of its result.  Returns 0, or -1 on
** every rank.
*/
template <typename M, typename Put, typename Gather>
int put_forces(M *m, int last, Put serial_put, Gather gather, const char *name)
{
    if (m == nullptr)
        return -1;
    kvc_mpi_t *c = &m->mpi;
    if (c->map != nullptr)
        sync_memory(c);
    if (!in_step(c, PUT_FORCES, last, name))
        return -1;
    c->expect = GET_MOTION;
    if (carries_loads(c, last))
        gather(m);
    int rc = 0;
    if (c->rank == c->root) {
        sync_memory(c);
        m->whole.kvc.data_and_next = c->data_and_next;
        rc = serial_put(&m->whole, last);
    }
    return share_sent(c, rc, &m->whole.kvc, &m->local.kvc);
}

} // namespace kvc_mpi

/* The layer's bookkeeping behind kvc_mpi_t.map. */
struct kvc_mpi_map {
    std::vector<kvc_mpi::Part> parts;  /* root: every rank's; other ranks: their own at [rank] */
    std::vector<char> staging;         /* root: the packed blocks of the ranks that need them */
    std::vector<char> shared;          /* root: every rank's shared nodes' loads; others: their own */
    std::vector<double> contributions; /* this rank's summed loads, packed for the gather */
    std::vector<double> gathered;      /* root: every rank's summed loads, rank after rank */
    std::vector<MPI_Request> reqs;     /* requests of the transfer under way */
    bool root_in_whole = false;        /* root: its local arrays are its slice of whole's */
    MPI_Win window = MPI_WIN_NULL;     /* the shared whole record (share_memory), or none */
    MPI_Comm node = MPI_COMM_NULL;     /* the ranks sharing it: all of them */
};

#endif
