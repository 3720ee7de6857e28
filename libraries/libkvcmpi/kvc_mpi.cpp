/*
** kvc_mpi.cpp: what the partitioned nodal and modal couplings share: the
** agreements between the ranks, the byte transfers, the sums in rank order
** and the release.
**
** The ranks never decide anything alone once the communicator exists:
** each decision is an all-reduce of what every rank saw, or the root's
** result broadcast, so that a failure on one rank turns into the same
** failure on all of them and no rank waits in a collective the others have
** left.
*/
#include "kvc_mpi.h"
#include "kvc_mpi_int.h"
#include "kvc_print.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <ctime>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace kvc_mpi {

/* The largest message: MPI counts are ints. */
static const size_t max_message = size_t(1) << 30;

void complain(const char *fmt, ...)
{
    /* One line through the client library's printing, so that a caller's
    ** sink (kvc_set_sink) takes it as it takes the library's own. */
    char line[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    kvc_err("kvc_mpi: %s", line);
}

int fail(kvc_mpi_t *c, int f)
{
    c->running = 0;
    c->failure = f;
    return -1;
}

bool all_ok(kvc_mpi_t *c, bool ok)
{
    int v = ok ? 1 : 0, all = 0;
    allreduce(c, &v, &all, 1, MPI_INT, MPI_MIN);
    return all == 1;
}

int from_root(kvc_mpi_t *c, int v)
{
    bcast(c, &v, 1, MPI_INT);
    return v;
}

bool begin(kvc_mpi_t *c, MPI_Comm comm, int root, bool local_ok, const long long *params, int n)
{
    int initialised = 0;
    MPI_Initialized(&initialised);
    if (!initialised) {
        complain("MPI is not initialised\n");
        fail(c, KVC_MPI_FAIL_ARGUMENT);
        return false;
    }
    MPI_Comm_dup(comm, &c->comm);
    MPI_Comm_rank(c->comm, &c->rank);
    MPI_Comm_size(c->comm, &c->size);
    c->root = root;
    c->map = new kvc_mpi_map;

    bool ok = local_ok;
    if (root < 0 || root >= c->size) {
        complain("rank %d: the root %d is not a rank of the communicator (%d ranks)\n", c->rank, root, c->size);
        ok = false;
    }
    /* One all-reduce finds both the largest and the smallest value of each
    ** parameter (the smallest as the largest negation), and a bad rank. */
    const int m = 2 * (n + 1) + 1;
    std::vector<long long> mine(static_cast<size_t>(m)), most(static_cast<size_t>(m));
    mine[0] = root;
    mine[1] = -static_cast<long long>(root);
    for (int i = 0; i < n; i++) {
        mine[2 + 2 * i] = params[i];
        mine[3 + 2 * i] = -params[i];
    }
    mine[m - 1] = ok ? 0 : 1;
    MPI_Allreduce(mine.data(), most.data(), m, MPI_LONG_LONG, MPI_MAX, c->comm);
    bool agree = true;
    for (int i = 0; i <= n; i++)
        agree = agree && most[2 * i] == -most[2 * i + 1];
    if (!agree && c->rank == 0)
        complain("the ranks disagree on the root or the layout of the coupling\n");
    if (!agree || most[m - 1] != 0) {
        c->root = 0; /* some rank that surely exists, for the release */
        fail(c, KVC_MPI_FAIL_ARGUMENT);
        return false;
    }
    c->failure = KVC_MPI_OK;
    return true;
}

void prepare_mpi(kvc_mpi_t *c)
{
    const kvc_mpi_keepalive_t keep = c->keepalive;
    const int busy = c->busy_wait, from_one = c->number_from_one;
    std::memset(c, 0, sizeof *c);
    c->keepalive = keep;
    c->busy_wait = busy;
    c->number_from_one = from_one;
}

void keep_alive(const kvc_mpi_t *c, kvc_t *kvc)
{
    const kvc_mpi_keepalive_t &k = c->keepalive;
    if (!k.off)
        (void)kvc_keepalive(kvc, k.idle, k.interval, k.count);
}

bool in_step(kvc_mpi_t *c, Call call, int last, const char *name)
{
    if (!c->running) {
        /* Every rank has the same state, so every rank leaves here alike. */
        if (c->rank == c->root)
            complain("%s: %s\n", name, c->map == nullptr ? "the coupling is not set up" : "the run has ended");
        c->failure = KVC_MPI_FAIL_STATE;
        return false;
    }
    const int l = last ? 1 : 0;
    int mine[4] = {call, -call, l, -l}, most[4];
    allreduce(c, mine, most, 4, MPI_INT, MPI_MAX);
    if (most[0] != -most[1] || most[2] != -most[3]) {
        if (c->rank == c->root) {
            const char *why = most[0] == DESTROY    ? "some release the coupling while others go on with the run"
                              : most[0] != -most[1] ? "some receive the motion while others send loads"
                                                    : "they disagree on the last iteration of the step";
            complain("the ranks are not in step: %s\n", why);
        }
        fail(c, KVC_MPI_FAIL_STEP);
        return false;
    }
    /* The ranks agree on the call, and share the state: all refuse alike,
    ** before anything goes to the solver. */
    if (call != DESTROY && call != c->expect) {
        if (c->rank == c->root)
            complain("%s: %s\n", name,
                     call == PUT_FORCES ? "no motion received since the set-up or the last loads sent"
                                        : "the loads of the last motion are not sent yet");
        c->failure = KVC_MPI_FAIL_STATE;
        return false;
    }
    return true;
}

void leave(kvc_mpi_t *c, const char *name)
{
    /* After the end every rank knows the run is over: nobody waits. */
    if (c->running)
        (void)in_step(c, DESTROY, 0, name);
    c->running = 0;
}

void isend_bytes(kvc_mpi_t *c, const void *buf, size_t size, int dest, int tag, std::vector<MPI_Request> &reqs)
{
    const char *p = static_cast<const char *>(buf);
    for (size_t done = 0; done < size; done += max_message) {
        const size_t n = size - done < max_message ? size - done : max_message;
        reqs.emplace_back();
        MPI_Isend(p + done, static_cast<int>(n), MPI_BYTE, dest, tag, c->comm, &reqs.back());
    }
}

void irecv_bytes(kvc_mpi_t *c, void *buf, size_t size, int src, int tag, std::vector<MPI_Request> &reqs)
{
    char *p = static_cast<char *>(buf);
    for (size_t done = 0; done < size; done += max_message) {
        const size_t n = size - done < max_message ? size - done : max_message;
        reqs.emplace_back();
        MPI_Irecv(p + done, static_cast<int>(n), MPI_BYTE, src, tag, c->comm, &reqs.back());
    }
}

void wait_all(std::vector<MPI_Request> &reqs)
{
    if (!reqs.empty())
        MPI_Waitall(static_cast<int>(reqs.size()), reqs.data(), MPI_STATUSES_IGNORE);
    reqs.clear();
}

/* Polling without pause for up to spin_ns, then sleeping between polls
** for a hundredth of the time waited so far, from min_pause_ns up to
** max_pause_ns: a wait ends at most 1 % (or 10 us) late, and a long one
** costs a few per cent of a core at most. */
static const long spin_ns = 50000;
static const long min_pause_ns = 10000;
static const long max_pause_ns = 2000000;
static const long pause_share = 100;

void wait_for(const kvc_mpi_t *c, MPI_Request *req)
{
    if (c->busy_wait) {
        MPI_Wait(req, MPI_STATUS_IGNORE);
        return;
    }
    int done = 0;
    const auto start = std::chrono::steady_clock::now();
    auto waited = [&] {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
    };
    MPI_Test(req, &done, MPI_STATUS_IGNORE);
    while (!done && waited() < spin_ns)
        MPI_Test(req, &done, MPI_STATUS_IGNORE);
    while (!done) {
        const long pause = std::max(min_pause_ns, std::min(max_pause_ns, static_cast<long>(waited() / pause_share)));
        const struct timespec ts = {0, pause};
        nanosleep(&ts, nullptr);
        MPI_Test(req, &done, MPI_STATUS_IGNORE);
    }
}

void bcast(kvc_mpi_t *c, void *buf, int count, MPI_Datatype type)
{
    if (c->busy_wait) {
        MPI_Bcast(buf, count, type, c->root, c->comm);
        return;
    }
    MPI_Request req;
    MPI_Ibcast(buf, count, type, c->root, c->comm, &req);
    wait_for(c, &req);
}

void allreduce(kvc_mpi_t *c, const void *in, void *out, int count, MPI_Datatype type, MPI_Op op)
{
    if (c->busy_wait) {
        MPI_Allreduce(in, out, count, type, op, c->comm);
        return;
    }
    MPI_Request req;
    MPI_Iallreduce(in, out, count, type, op, c->comm, &req);
    wait_for(c, &req);
}

void bcast_bytes(kvc_mpi_t *c, void *buf, size_t size)
{
    char *p = static_cast<char *>(buf);
    for (size_t done = 0; done < size; done += max_message) {
        const size_t n = size - done < max_message ? size - done : max_message;
        MPI_Bcast(p + done, static_cast<int>(n), MPI_BYTE, c->root, c->comm);
    }
}

void sum_in_rank_order(const double *contributions, int ranks, size_t count, double *out)
{
    for (size_t i = 0; i < count; i++) {
        double s = contributions[i];
        for (int r = 1; r < ranks; r++)
            s += contributions[static_cast<size_t>(r) * count + i];
        out[i] = s;
    }
}

void release(kvc_mpi_t *c)
{
    if (c->map == nullptr)
        return;
    delete c->map;
    c->map = nullptr;
    MPI_Comm_free(&c->comm);
    c->running = 0;
}

int share_motion(kvc_mpi_t *c, int rc, const kvc_t *kvc, const kvc_rigid_t *whole, kvc_t *local_kvc, kvc_rigid_t *local)
{
    /* The command and, right behind it, the reference node: one broadcast. */
    unsigned char buf[sizeof(MotionHeader) + KVC_RIGID_BUF_SIZE];
    const size_t kbytes = local->k_size;
    MotionHeader h = {0, 0};
    if (c->rank == c->root) {
        h.rc = rc;
        h.cmd = kvc->cmd;
        std::memcpy(buf, &h, sizeof h);
        if (kbytes > 0)
            std::memcpy(buf + sizeof h, whole->r_ptr.char_r_ptr, kbytes);
    }
    bcast(c, buf, static_cast<int>(sizeof h + kbytes), MPI_BYTE);
    std::memcpy(&h, buf, sizeof h);
    local_kvc->cmd = static_cast<uint8_t>(h.cmd);
    /* The solver's ES_ABORT is the orderly end; any other failed receive
    ** is a broken exchange. */
    if (h.rc != 0 && h.cmd == ES_ABORT) {
        fail(c, KVC_MPI_OK);
        return KVC_MPI_END;
    }
    if (h.rc != 0)
        return fail(c, KVC_MPI_FAIL_EXCHANGE);
    if (h.cmd != ES_GOTO_NEXT_STEP && kbytes > 0)
        std::memcpy(local->r_ptr.char_r_ptr, buf + sizeof h, kbytes);
    return 0;
}

int share_sent(kvc_mpi_t *c, int rc, const kvc_t *kvc, kvc_t *local_kvc)
{
    int v[2] = {rc, c->rank == c->root ? kvc->cmd : 0};
    bcast(c, v, 2, MPI_INT);
    local_kvc->cmd = static_cast<uint8_t>(v[1]);
    return v[0] != 0 ? fail(c, KVC_MPI_FAIL_EXCHANGE) : 0;
}

} // namespace kvc_mpi
