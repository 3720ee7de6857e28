/*
** kvc_mpi_driver.cpp: a parallel code in miniature, for the tests of the
** partitioned layer, run under mpirun against korvosim.
**
** Every rank sets the coupling up with the node order and counts the test
** asks for, runs it to its end and writes, into <out>/rank<r>.txt, what it
** received (in korvosim's record format, so that the test compares it with
** what korvosim sent) and how every call ended.  The loads tell the test
** where each value came from: node g's force is its own position (so the
** kinematics went to the right rank and the loads came back to the right
** place), its moment is (g, rank, local index); rank r adds (r+1)(1,2,3)
** and (r+1)(4,5,6) to the reference node's force and moment and (r+1)(k+1)
** to mode k's generalised force.  --bad makes one rank misbehave;
** --misorder makes every rank add one call out of order at the first
** exchange (and go on).  After the run has ended, every rank tries one
** more receive.  --keepalive sets the root's keep-alive (off, or
** idle,interval,count), and the root writes what its socket then holds.
** After a nodal set-up every rank writes its peak memory so far.
**
**   kvc_mpi_driver --port P --out DIR (--nodes N | --modes M) [--refnode]
**     [--labels] [--accels] [--rot mat|theta|euler123|none] [--iters I]
**     [--root R] [--counts c0,c1,...] [--order given|reverse|cyclic|swapped|mixed]
**     [--data-and-next] [--timeout T] [--bad KIND --bad-rank R]
**     [--misorder early|twice|again] [--keepalive off|I,N,C]
**     [--overlap K] [--loads serial] [--busy-wait]
**
** --overlap K (with the default or reverse order): rank r also holds the first K
** nodes of rank r+1's slice, after its own, so those nodes are shared.
** --loads serial: the loads netpeer_nodes sends by default (node g's force
** and moment components 3g+1, 3g+2, 3g+3, the reference node's 1, 2, 3 and
** 4, 5, 6 from rank 0, -0.0 from the others); a shared node's holders give
** half of them each, which add up to them exactly.
**
** KIND: index-range (one beyond the last), index-huge (2e8), index-gap (one
** rank's first index another rank's), index-twice, no-index, refnode,
** root, record (set-up); last, call, destroy (at the first exchange; destroy:
** that rank releases its record and leaves the loop).  early: loads before the first
** motion; twice: the first loads twice; again: the first motion twice.
*/
#include "kvc_mpi.h"
#include "korvosim_record.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <cstring>
#include <string>
#include <vector>

namespace {

/* The command line. */
struct Options {
    unsigned port = 0;
    std::string out = ".";
    bool modal = false;
    unsigned count = 0; /* nodes or modes in all */
    bool refnode = false, labels = false, accels = false, data_and_next = false;
    unsigned rot = KVC_ROT_MAT;
    unsigned iters = 2; /* iterations per step */
    int root = 0;
    int timeout = 10;             /* seconds to retry a refused connection */
    std::vector<unsigned> counts; /* nodes per rank; empty: as even as can be */
    std::string order = "default";
    std::string bad;
    int bad_rank = -1;
    std::string misorder;      /* every rank's extra call */
    unsigned overlap = 0;      /* nodes of the next rank's slice each rank holds too */
    bool serial_loads = false; /* netpeer_nodes' built-in loads */
    bool busy_wait = false;    /* the layer's busy_wait */
    std::string keepalive;     /* empty: the layer's default */
};

Options parse(int argc, char **argv)
{
    Options o;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--port")
            o.port = static_cast<unsigned>(std::atoi(next().c_str()));
        else if (a == "--out")
            o.out = next();
        else if (a == "--nodes")
            o.count = static_cast<unsigned>(std::atoi(next().c_str()));
        else if (a == "--modes") {
            o.modal = true;
            o.count = static_cast<unsigned>(std::atoi(next().c_str()));
        } else if (a == "--refnode")
            o.refnode = true;
        else if (a == "--labels")
            o.labels = true;
        else if (a == "--accels")
            o.accels = true;
        else if (a == "--data-and-next")
            o.data_and_next = true;
        else if (a == "--iters")
            o.iters = static_cast<unsigned>(std::atoi(next().c_str()));
        else if (a == "--root")
            o.root = std::atoi(next().c_str());
        else if (a == "--timeout")
            o.timeout = std::atoi(next().c_str());
        else if (a == "--order")
            o.order = next();
        else if (a == "--bad")
            o.bad = next();
        else if (a == "--bad-rank")
            o.bad_rank = std::atoi(next().c_str());
        else if (a == "--misorder")
            o.misorder = next();
        else if (a == "--overlap")
            o.overlap = static_cast<unsigned>(std::atoi(next().c_str()));
        else if (a == "--loads")
            o.serial_loads = next() == "serial";
        else if (a == "--busy-wait")
            o.busy_wait = true;
        else if (a == "--keepalive")
            o.keepalive = next();
        else if (a == "--rot") {
            const std::string r = next();
            o.rot = r == "theta" ? 0x100u : r == "euler123" ? 0x400u : r == "none" ? 0u : 0x200u; /* KVC_ROT_* */
        } else if (a == "--counts") {
            const std::string c = next();
            for (const char *p = c.c_str(); *p;) {
                char *end;
                o.counts.push_back(static_cast<unsigned>(std::strtoul(p, &end, 10)));
                p = *end == ',' ? end + 1 : end;
            }
        } else {
            std::fprintf(stderr, "kvc_mpi_driver: unknown option %s\n", a.c_str());
            std::exit(2);
        }
    }
    /* Nodes without orientation leave the reference node its own, as -n
    ** does for the peers. */
    if (o.refnode && o.rot == 0)
        o.rot = KVC_REF_NODE_ROT_MAT;
    return o;
}

/* The global indices of rank r's nodes in the asked order. */
std::vector<uint32_t> indices(const Options &o, const std::vector<unsigned> &counts, int r)
{
    const int size = static_cast<int>(counts.size());
    unsigned first = 0;
    for (int q = 0; q < r; q++)
        first += counts[q];
    std::vector<uint32_t> g(counts[r]);
    for (unsigned j = 0; j < counts[r]; j++) {
        if (o.order == "reverse")
            g[j] = o.count - 1 - (first + j);
        else if (o.order == "cyclic")
            g[j] = j * size + r;     /* needs even counts: N a multiple of size */
        else if (o.order == "mixed") /* rank 0 its slice, the others the rest in turn */
            g[j] = r == 0 ? j : counts[0] + (r - 1) + j * (size - 1); /* needs even counts beyond rank 0 */
        else if (o.order == "swapped") {
            unsigned f = 0; /* the slice rank size-1-r has by default */
            for (int q = 0; q < size - 1 - r; q++)
                f += counts[size - 1 - q];
            g[j] = f + j;
        } else
            g[j] = first + j;
    }
    /* The shared nodes: the start of the next slice (default or reverse
    ** order). */
    if (r + 1 < size)
        for (unsigned j = 0; j < o.overlap && j < counts[r + 1]; j++)
            g.push_back(o.order == "reverse" ? o.count - 1 - (first + counts[r] + j) : first + counts[r] + j);
    return g;
}

void put_values(korvosim::Record &rec, const char *item, unsigned index, const double *v, int n)
{
    rec.values(item, index, v, n);
}

/* Writes this rank's share of one exchange's kinematics, as korvosim
** records what it sent. */
void dump_nodal(korvosim::Record &rec, const kvc_mpi_nodal_t &m)
{
    const kvc_nodal_t &l = m.local;
    const kvc_rigid_t &r = l.kvcr;
    const double *d = r.r_ptr.double_r_ptr;
    if (r.flags & KVC_REF_NODE) {
        if (r.r_k_label >= 0)
            rec.label("k_ref_label", 0, r.r_ptr.uint32_t_r_ptr[r.r_k_label]);
        put_values(rec, "k_ref_x", 0, d + r.r_k_x, 3);
        if (r.r_k_theta >= 0)
            put_values(rec, "k_ref_theta", 0, d + r.r_k_theta, 3);
        if (r.r_k_r >= 0)
            put_values(rec, "k_ref_r", 0, d + r.r_k_r, 9);
        if (r.r_k_euler_123 >= 0)
            put_values(rec, "k_ref_euler123", 0, d + r.r_k_euler_123, 3);
        put_values(rec, "k_ref_xp", 0, d + r.r_k_xp, 3);
        put_values(rec, "k_ref_omega", 0, d + r.r_k_omega, 3);
        if (r.r_k_xpp >= 0)
            put_values(rec, "k_ref_xpp", 0, d + r.r_k_xpp, 3);
        if (r.r_k_omegap >= 0)
            put_values(rec, "k_ref_omegap", 0, d + r.r_k_omegap, 3);
    }
    for (unsigned j = 0; j < l.nodes; j++) {
        const unsigned g = m.global_index[j];
        if (l.n_k_labels)
            rec.label("k_node_label", g, l.n_k_labels[j]);
        put_values(rec, "k_node_x", g, l.n_k_x + 3 * j, 3);
        if (l.n_k_theta)
            put_values(rec, "k_node_theta", g, l.n_k_theta + 3 * j, 3);
        if (l.n_k_r)
            put_values(rec, "k_node_r", g, l.n_k_r + 9 * j, 9);
        if (l.n_k_euler_123)
            put_values(rec, "k_node_euler123", g, l.n_k_euler_123 + 3 * j, 3);
        put_values(rec, "k_node_xp", g, l.n_k_xp + 3 * j, 3);
        if (l.n_k_omega)
            put_values(rec, "k_node_omega", g, l.n_k_omega + 3 * j, 3);
        if (l.n_k_xpp)
            put_values(rec, "k_node_xpp", g, l.n_k_xpp + 3 * j, 3);
        if (l.n_k_omegap)
            put_values(rec, "k_node_omegap", g, l.n_k_omegap + 3 * j, 3);
    }
}

/* Options and counts, for the fillers. */
const Options *options = nullptr;
std::vector<unsigned> rank_counts;

/* netpeer_nodes' built-in loads of this rank's nodes; a shared node's
** loads split in two halves that add up to them exactly. */
void fill_serial(kvc_mpi_nodal_t &m, int rank)
{
    kvc_nodal_t &l = m.local;
    kvc_rigid_t &r = l.kvcr;
    if (r.flags & KVC_REF_NODE) {
        for (int c = 0; c < 3; c++) {
            r.r_ptr.double_r_ptr[r.r_d_f + c] = rank == 0 ? c + 1.0 : -0.0;
            r.r_ptr.double_r_ptr[r.r_d_m + c] = rank == 0 ? c + 4.0 : -0.0;
        }
    }
    const unsigned own = rank_counts[rank];
    const unsigned shared_first = rank > 0 ? std::min(options->overlap, own) : 0; /* the previous rank has them too */
    for (unsigned j = 0; j < l.nodes; j++) {
        if (l.n_d_labels)
            l.n_d_labels[j] = l.n_k_labels[j];
        for (int c = 0; c < 3; c++) {
            const double v = 3.0 * m.global_index[j] + c + 1, half = 0.5 * v;
            const double mine = j >= own ? half : j < shared_first ? v - half : v;
            l.n_d_f[3 * j + c] = mine;
            if (l.n_d_m)
                l.n_d_m[3 * j + c] = mine;
        }
    }
}

/* This rank's loads of one exchange, as the file header tells. */
void fill_nodal(kvc_mpi_nodal_t &m, int rank)
{
    if (options->serial_loads) {
        fill_serial(m, rank);
        return;
    }
    kvc_nodal_t &l = m.local;
    kvc_rigid_t &r = l.kvcr;
    if (r.flags & KVC_REF_NODE) {
        for (int c = 0; c < 3; c++) {
            r.r_ptr.double_r_ptr[r.r_d_f + c] = (rank + 1) * (c + 1.0);
            r.r_ptr.double_r_ptr[r.r_d_m + c] = (rank + 1) * (c + 4.0);
        }
        if (r.r_d_label >= 0)
            r.r_ptr.uint32_t_r_ptr[r.r_d_label] = r.r_ptr.uint32_t_r_ptr[r.r_k_label];
    }
    for (unsigned j = 0; j < l.nodes; j++) {
        if (l.n_d_labels)
            l.n_d_labels[j] = l.n_k_labels[j];
        for (int c = 0; c < 3; c++)
            l.n_d_f[3 * j + c] = l.n_k_x[3 * j + c];
        if (l.n_d_m) {
            l.n_d_m[3 * j] = m.global_index[j];
            l.n_d_m[3 * j + 1] = rank;
            l.n_d_m[3 * j + 2] = j;
        }
    }
}

void dump_modal(korvosim::Record &rec, const kvc_mpi_modal_t &m)
{
    const kvc_modal_t &l = m.local;
    const kvc_rigid_t &r = l.kvcr;
    if (r.flags & KVC_REF_NODE) {
        const double *d = r.r_ptr.double_r_ptr;
        put_values(rec, "k_ref_x", 0, d + r.r_k_x, 3);
        put_values(rec, "k_ref_r", 0, d + r.r_k_r, 9);
        put_values(rec, "k_ref_xp", 0, d + r.r_k_xp, 3);
        put_values(rec, "k_ref_omega", 0, d + r.r_k_omega, 3);
    }
    for (unsigned k = 0; k < l.modes; k++) {
        put_values(rec, "k_mode_q", k, l.m + k, 1);
        put_values(rec, "k_mode_qp", k, l.m + l.modes + k, 1);
    }
}

void fill_modal(kvc_mpi_modal_t &m, int rank)
{
    kvc_rigid_t &r = m.local.kvcr;
    if (r.flags & KVC_REF_NODE) {
        for (int c = 0; c < 3; c++) {
            r.r_ptr.double_r_ptr[r.r_d_f + c] = (rank + 1) * (c + 1.0);
            r.r_ptr.double_r_ptr[r.r_d_m + c] = (rank + 1) * (c + 4.0);
        }
    }
    for (unsigned k = 0; k < m.local.modes; k++)
        m.local.m[2 * m.local.modes + k] = (rank + 1) * (k + 1.0);
}

/* Sets the root's keep-alive as asked, before set-up. */
void set_keepalive(kvc_mpi_t &c, const std::string &k)
{
    if (k == "off")
        c.keepalive.off = 1;
    else if (!k.empty())
        std::sscanf(k.c_str(), "%d,%d,%d", &c.keepalive.idle, &c.keepalive.interval, &c.keepalive.count);
}

/* The root writes the keep-alive its connection holds. */
void write_keepalive(std::FILE *f, const kvc_t &kvc)
{
    auto get = [&](int level, int name) {
        int v = -1;
        socklen_t len = sizeof v;
        getsockopt(static_cast<int>(kvc.sock), level, name, &v, &len);
        return v;
    };
    std::fprintf(f, "keepalive %d %d %d %d\n", get(SOL_SOCKET, SO_KEEPALIVE) != 0, get(IPPROTO_TCP, TCP_KEEPIDLE),
                 get(IPPROTO_TCP, TCP_KEEPINTVL), get(IPPROTO_TCP, TCP_KEEPCNT));
}

/* The rank's peak resident memory so far, in kB. */
void write_peak_memory(std::FILE *f)
{
    struct rusage u;
    if (getrusage(RUSAGE_SELF, &u) == 0)
        std::fprintf(f, "peak-memory %ld\n", u.ru_maxrss);
}

/* The release, of either kind. */
int destroy(kvc_mpi_nodal_t *m)
{
    return kvc_mpi_nodal_destroy(m);
}
int destroy(kvc_mpi_modal_t *m)
{
    return kvc_mpi_modal_destroy(m);
}

/* Runs the exchange to its end; every call's result goes to the file. */
template <typename M, typename Get, typename Put, typename Dump, typename Fill>
void exchange(M &m, std::FILE *f, const Options &o, int rank, Get get, Put put, Dump dump, Fill fill)
{
    korvosim::Record rec(f);
    const bool bad_here = rank == o.bad_rank;
    /* One call out of order, refused on every rank; the run goes on. */
    auto misorder = [&](const char *kind, bool motion) {
        if (o.misorder != kind)
            return;
        const int rc = motion ? get(&m) : put(&m, 0);
        std::fprintf(f, "result %s %d failure %d\n", kind, rc, m.mpi.failure);
    };
    for (unsigned step = 0;; step++) {
        for (unsigned it = 0; it < o.iters; it++) {
            const bool first = step == 0 && it == 0;
            if (first)
                misorder("early", false);
            if (first && bad_here && o.bad == "destroy") {
                const int rc = destroy(&m);
                std::fprintf(f, "result destroy %d\n", rc);
                return;
            }
            int rc = (first && bad_here && o.bad == "call") ? put(&m, 0) : get(&m);
            if (rc != 0) {
                std::fprintf(f, "result motion %d failure %d\n", rc, m.mpi.failure);
                return;
            }
            if (first)
                misorder("again", true);
            rec.begin(step, it, kvc_cmd2str(m.local.kvc.cmd));
            dump(rec, m);
            fill(m, rank);
            int last = it + 1 == o.iters;
            if (first && bad_here && o.bad == "last")
                last = !last;
            rc = put(&m, last);
            if (rc != 0) {
                std::fprintf(f, "result forces %d failure %d\n", rc, m.mpi.failure);
                return;
            }
            if (first)
                misorder("twice", false);
        }
    }
}

/* The exchange, then one receive after its end. */
template <typename M, typename Get, typename Put, typename Dump, typename Fill>
void run(M &m, std::FILE *f, const Options &o, int rank, Get get, Put put, Dump dump, Fill fill)
{
    if (rank == m.mpi.root)
        write_keepalive(f, m.whole.kvc);
    exchange(m, f, o, rank, get, put, dump, fill);
    const int rc = get(&m);
    std::fprintf(f, "result after %d failure %d\n", rc, m.mpi.failure);
}

} // namespace

int main(int argc, char **argv)
{
    MPI_Init(&argc, &argv);
    int rank = 0, size = 1;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &size);
    Options o = parse(argc, argv);
    const std::string path = o.out + "/rank" + std::to_string(rank) + ".txt";
    std::FILE *f = std::fopen(path.c_str(), "w");
    if (f == nullptr) {
        std::fprintf(stderr, "kvc_mpi_driver: cannot write %s\n", path.c_str());
        MPI_Abort(MPI_COMM_WORLD, 2);
    }
    std::setvbuf(f, nullptr, _IOLBF, 0);

    const bool bad_here = rank == o.bad_rank;
    const int root = bad_here && o.bad == "root" ? (o.root + 1) % size : o.root;
    const int refnode = (bad_here && o.bad == "refnode") ? !o.refnode : o.refnode;
    int rc;
    if (o.modal) {
        static kvc_mpi_modal_t m;
        set_keepalive(m.mpi, o.keepalive);
        m.mpi.busy_wait = o.busy_wait;
        m.whole.kvc.data_and_next = o.data_and_next;
        m.whole.kvc.timeout = o.timeout;
        rc = kvc_mpi_modal_init(bad_here && o.bad == "record" ? nullptr : &m, MPI_COMM_WORLD, root, "127.0.0.1",
                                static_cast<unsigned short>(o.port), refnode, o.count);
        std::fprintf(f, "result init %d failure %d\n", rc, m.mpi.failure);
        if (rc == 0)
            run(m, f, o, rank, kvc_mpi_modal_get_motion, kvc_mpi_modal_put_forces, dump_modal, fill_modal);
        kvc_mpi_modal_destroy(&m);
    } else {
        std::vector<unsigned> counts = o.counts;
        if (counts.empty())
            for (int r = 0; r < size; r++)
                counts.push_back(o.count / size + (static_cast<unsigned>(r) < o.count % size ? 1 : 0));
        std::vector<uint32_t> g = indices(o, counts, rank);
        options = &o;
        rank_counts = counts;
        /* a rank without nodes gives no array, as a part without coupled
        ** surface does */
        const uint32_t *given = (o.order == "default" && o.overlap == 0) || g.empty() ? nullptr : g.data();
        if (bad_here && o.bad == "index-range" && !g.empty())
            g[0] = o.count;
        if (bad_here && o.bad == "index-huge" && !g.empty())
            g[0] = 200000000;
        if (bad_here && o.bad == "index-gap" && !g.empty())
            g[0] = 0;
        if (bad_here && o.bad == "index-twice" && g.size() > 1)
            g[1] = g[0];
        if (bad_here && o.bad == "no-index")
            given = nullptr;
        static kvc_mpi_nodal_t m;
        set_keepalive(m.mpi, o.keepalive);
        m.mpi.busy_wait = o.busy_wait;
        m.whole.kvc.data_and_next = o.data_and_next;
        m.whole.kvc.timeout = o.timeout;
        rc = kvc_mpi_nodal_init(bad_here && o.bad == "record" ? nullptr : &m, MPI_COMM_WORLD, root, "127.0.0.1",
                                static_cast<unsigned short>(o.port), refnode, static_cast<unsigned>(g.size()), given,
                                o.labels, o.rot, o.accels);
        std::fprintf(f, "result init %d failure %d\n", rc, m.mpi.failure);
        write_peak_memory(f);
        if (rc == 0)
            run(m, f, o, rank, kvc_mpi_nodal_get_motion, kvc_mpi_nodal_put_forces, dump_nodal, fill_nodal);
        kvc_mpi_nodal_destroy(&m);
    }
    std::fclose(f);
    MPI_Finalize();
    return 0;
}
