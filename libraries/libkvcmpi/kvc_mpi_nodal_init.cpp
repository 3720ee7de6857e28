/*
** kvc_mpi_nodal_init.cpp: setting up and releasing a partitioned nodal
** coupling.
**
** The set-up follows a serial peer's order at the root (connect, lay out
** the whole coupling, negotiate) and puts the ranks' checks in front of it,
** so that a bad argument anywhere stops the run before the solver sees
** anything.  Each step ends in one agreement (an all-reduce or the root's
** broadcast): ranks always leave together, with the same failure.
**
** Besides the records, the set-up computes how each rank's nodes map into
** the whole coupling, as runs of consecutive global indices, and which of
** them other ranks hold too (shared partition nodes).  The default
** order, and any order of contiguous slices, gives a few runs per rank, and
** then each array segment travels straight between the whole record and
** the rank's local record; a rank whose nodes are scattered (many runs)
** has its blocks packed at the root and sent in one message.
*/
#include "kvc_mpi.h"
#include "kvc_mpi_int.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

namespace kvc_mpi {

/* Runs above which a rank's blocks travel packed: each run of each array
** is one message otherwise. */
static const size_t direct_runs = 16;

/* The runs of consecutive global indices in index (count entries). */
static std::vector<Run> runs_of(const uint32_t *index, uint32_t count)
{
    std::vector<Run> runs;
    for (uint32_t j = 0; j < count; j++) {
        if (!runs.empty() && runs.back().global + runs.back().count == index[j])
            runs.back().count++;
        else
            runs.push_back(Run{index[j], j, 1});
    }
    return runs;
}

/* How messages name a global index and a local node, as the caller counts
** them (c->number_from_one). */
struct Numbering {
    unsigned long base;  /* added to every index and node named */
    const char *index;   /* "global index" or "global number" */
    const char *indices; /* its plural */
    const char *word;    /* "index" or "number" */
};
static Numbering numbering(const kvc_mpi_t *c)
{
    if (c->number_from_one)
        return Numbering{1, "global number", "global numbers", "number"};
    return Numbering{0, "global index", "global indices", "index"};
}

/* Ends the set-up with failure f; false. */
static bool stop(kvc_mpi_t *c, int f)
{
    fail(c, f);
    return false;
}

/* Lays out this rank's record like the whole one for its own nodes; a rank
** with neither nodes nor a reference node has empty blocks, which the
** serial set-up would refuse. */
static int lay_out_local(kvc_nodal_t *local, int refnode, unsigned nodes, int labels, unsigned rot, int accels)
{
    if (refnode || nodes > 0)
        return kvc_nodal_init(local, refnode, nodes, labels, rot, accels);
    local->kvcr.flags = KVC_NODAL | (rot & KVC_ROT_MASK) | (accels ? KVC_ACCELS : 0) | (labels ? KVC_LABELS : 0);
    unsigned rotw = rot;
    return kvc_rigid_init(&local->kvcr, 0, labels, &rotw, accels);
}

/* Appends local node j, global index g, to runs. */
static void extend(std::vector<Run> &runs, uint32_t g, uint32_t j)
{
    if (!runs.empty() && runs.back().global + runs.back().count == g && runs.back().local + runs.back().count == j)
        runs.back().count++;
    else
        runs.push_back(Run{g, j, 1});
}

/* Splits p's nodes (global indices index, flags shared telling the nodes
** another rank holds too) into the runs of those it alone holds and the
** list of the shared ones. */
static void split_shared(Part &p, const uint32_t *index, const unsigned char *shared)
{
    p.sole.clear();
    p.shared.clear();
    for (uint32_t j = 0; j < p.nodes; j++) {
        if (shared[j])
            p.shared.push_back(j);
        else
            extend(p.sole, index[j], j);
    }
}

/*
** Root: checks that the gathered indices (all, rank after rank as counts
** says) name every node of the whole coupling (total nodes) at least once
** and none twice on one rank, and records every rank's runs and shared
** nodes; holds[at] tells, index by index as in all, whether another rank
** holds that node too.  false after a message naming the first offence.
*/
static bool map_given(kvc_mpi_map *map, const std::vector<long long> &counts, const uint32_t *all, uint32_t total,
                      std::vector<unsigned char> &holds, const Numbering &w)
{
    std::vector<int> holders(total, 0), last(total, -1);
    size_t at = 0;
    for (size_t r = 0; r < counts.size(); r++) {
        const uint32_t n = static_cast<uint32_t>(counts[r]);
        for (uint32_t j = 0; j < n; j++) {
            const uint32_t g = all[at + j];
            if (last[g] == static_cast<int>(r)) {
                complain("rank %d: %s %lu of its node %lu is given twice on that rank\n", static_cast<int>(r), w.index,
                         g + w.base, j + w.base);
                return false;
            }
            last[g] = static_cast<int>(r);
            holders[g]++;
        }
        at += n;
    }
    for (uint32_t g = 0; g < total; g++) {
        if (holders[g] == 0) {
            complain("%s %lu is held by no rank (the largest %s given is %lu)\n", w.index, g + w.base, w.word,
                     total - 1 + w.base);
            return false;
        }
    }
    /* Ranks in order: the first to meet a shared node is its lowest holder. */
    std::vector<char> seen(total, 0);
    holds.assign(at, 0);
    at = 0;
    for (size_t r = 0; r < counts.size(); r++) {
        Part &p = map->parts[r];
        p.runs = runs_of(all + at, p.nodes);
        for (uint32_t j = 0; j < p.nodes; j++)
            holds[at + j] = holders[all[at + j]] > 1;
        split_shared(p, all + at, holds.data() + at);
        for (uint32_t j : p.shared) {
            const uint32_t g = all[at + j];
            p.shared_global.push_back(g);
            p.first.push_back(!seen[g]);
            seen[g] = 1;
        }
        at += p.nodes;
    }
    return true;
}

/* The arrays of a nodal record, in one list. */
static uint32_t **label_arrays(kvc_nodal_t &r, int i)
{
    return i == 0 ? &r.n_k_labels : &r.n_d_labels;
}
static double **real_arrays(kvc_nodal_t &r, int i)
{
    double **a[] = {&r.n_k_x,     &r.n_k_theta, &r.n_k_r,      &r.n_k_euler_123, &r.n_k_xp,
                    &r.n_k_omega, &r.n_k_xpp,   &r.n_k_omegap, &r.n_d_f,         &r.n_d_m};
    return a[i];
}
static const int real_count = 10;

/*
** Root: when its nodes are one slice of the whole coupling that no other
** rank shares, its local record's arrays become that slice of the whole
** record's, and its own buffer is freed: the root's kinematics and loads
** then need no copy at all.  Only the array pointers change; local.nodes
** and the sizes stay.  True when done.
*/
static bool share_root_slice(kvc_nodal_t &local, kvc_nodal_t &whole, const Part &own)
{
    if (own.nodes == 0 || own.runs.size() != 1 || !own.shared.empty())
        return false;
    const uint32_t first = own.runs[0].global;
    for (int i = 0; i < 2; i++)
        if (*label_arrays(local, i) != nullptr)
            *label_arrays(local, i) = *label_arrays(whole, i) + first;
    const size_t per_node[real_count] = {3, 3, 9, 3, 3, 3, 3, 3, 3, 3};
    for (int i = 0; i < real_count; i++)
        if (*real_arrays(local, i) != nullptr)
            *real_arrays(local, i) = *real_arrays(whole, i) + per_node[i] * first;
    std::free(local.n_ptr);
    local.n_ptr = nullptr;
    return true;
}

/* Undoes share_root_slice before the release: local's arrays are not its
** own. */
static void unshare_root_slice(kvc_nodal_t &local)
{
    for (int i = 0; i < 2; i++)
        *label_arrays(local, i) = nullptr;
    for (int i = 0; i < real_count; i++)
        *real_arrays(local, i) = nullptr;
}

/* Root: the staging buffer for the ranks whose blocks travel packed. */
static void plan_staging(kvc_mpi_map *map, const kvc_nodal_t &whole)
{
    Array a[max_arrays];
    const int na = node_arrays(whole, true, a);
    size_t total = 0;
    for (size_t r = 0; r < map->parts.size(); r++) {
        Part &p = map->parts[r];
        if (!p.packed)
            continue;
        p.staging = total;
        for (int i = 0; i < na; i++)
            total += array_bytes(a[i], p.nodes);
    }
    map->staging.assign(total, 0);
    /* Every rank's shared nodes' loads, rank after rank. */
    const int nd = node_arrays(whole, false, a);
    size_t per_node = 0, shared = 0;
    for (int i = 0; i < nd; i++)
        per_node += a[i].width;
    for (Part &p : map->parts) {
        p.shared_staging = shared;
        shared += per_node * p.shared.size();
    }
    map->shared.assign(shared, 0);
}

/* The steps of the set-up after the ranks agreed on the layout; false on
** every rank after a failure, which c->failure names. */
static bool set_up(kvc_mpi_nodal_t *m, const char *host, unsigned short port, int refnode, unsigned nodes,
                   const uint32_t *global_index, int labels, unsigned rot, int accels)
{
    kvc_mpi_t *c = &m->mpi;
    kvc_mpi_map *map = c->map;
    const Numbering w = numbering(c);

    /* Every rank's count, and whether it names its nodes. */
    const long long mine[2] = {static_cast<long long>(nodes), global_index != nullptr && nodes > 0};
    std::vector<long long> both(2 * static_cast<size_t>(c->size));
    MPI_Allgather(mine, 2, MPI_LONG_LONG, both.data(), 2, MPI_LONG_LONG, c->comm);
    std::vector<long long> counts(static_cast<size_t>(c->size));
    unsigned long long total = 0;
    bool named = false;
    for (int r = 0; r < c->size; r++) {
        counts[r] = both[2 * r];
        total += static_cast<unsigned long long>(counts[r]);
        named = named || both[2 * r + 1] != 0;
    }
    bool ok = true;
    if (total > INT_MAX) {
        if (c->rank == 0)
            complain("the ranks' nodes add up to %llu, more than a coupling can hold\n", total);
        ok = false;
    }
    for (int r = 0; r < c->size && ok; r++) {
        if (named && counts[r] > 0 && both[2 * r + 1] == 0) {
            if (r == c->rank)
                complain("rank %d: %u nodes without %s, while other ranks give theirs\n", r, nodes, w.indices);
            ok = false;
        }
    }
    if (!ok)
        return stop(c, KVC_MPI_FAIL_ARGUMENT);
    m->global_nodes = static_cast<uint32_t>(total);

    /* This rank's global indices: as given, or its slice of the default
    ** order. */
    map->parts.resize(static_cast<size_t>(c->size));
    for (int r = 0; r < c->size; r++)
        map->parts[r].nodes = static_cast<uint32_t>(counts[r]);
    m->global_index = static_cast<uint32_t *>(std::calloc(nodes > 0 ? nodes : 1, sizeof(uint32_t)));
    if (m->global_index == nullptr) {
        complain("rank %d: no memory for %u global indices\n", c->rank, nodes);
        ok = false;
    } else if (named) {
        /* A rank without nodes may give no array at all. */
        if (nodes > 0)
            std::memcpy(m->global_index, global_index, sizeof(uint32_t) * nodes);
        /* Every index below the largest must be held, so the largest is
        ** below the ranks' count: one beyond it names a node no rank can
        ** hold, and is refused before the root sizes its tables by it. */
        for (uint32_t j = 0; j < nodes && ok; j++) {
            if (global_index[j] >= total) {
                complain("rank %d: %s %lu of its node %lu cannot be held: the ranks hold %llu nodes in all, so "
                         "the %s run from %lu to %llu\n",
                         c->rank, w.index, global_index[j] + w.base, j + w.base, total, w.indices, w.base,
                         total - 1 + w.base);
                ok = false;
            }
        }
    } else {
        uint32_t first = 0;
        for (int r = 0; r < c->rank; r++)
            first += static_cast<uint32_t>(counts[r]);
        for (uint32_t j = 0; j < nodes; j++)
            m->global_index[j] = first + j;
    }
    if (!all_ok(c, ok))
        return stop(c, KVC_MPI_FAIL_ARGUMENT);
    /* Given indices name the whole coupling's nodes: 0 up to the largest,
    ** each held by one rank or shared by several. */
    if (named) {
        long long mine_top = 0, top = 0;
        for (uint32_t j = 0; j < nodes; j++)
            mine_top = std::max(mine_top, static_cast<long long>(global_index[j]) + 1);
        MPI_Allreduce(&mine_top, &top, 1, MPI_LONG_LONG, MPI_MAX, c->comm);
        m->global_nodes = static_cast<uint32_t>(top);
    }

    /* The root learns every rank's runs (gathering the indices when they
    ** are given); each other rank only its own. */
    int failure = KVC_MPI_OK;
    if (named) {
        std::vector<int> rcounts, displs;
        std::vector<uint32_t> all;
        if (c->rank == c->root) {
            rcounts.resize(static_cast<size_t>(c->size));
            displs.resize(static_cast<size_t>(c->size));
            for (int r = 0, at = 0; r < c->size; at += rcounts[r], r++) {
                rcounts[r] = static_cast<int>(counts[r]);
                displs[r] = at;
            }
            all.resize(total > 0 ? total : 1);
        }
        MPI_Gatherv(m->global_index, static_cast<int>(nodes), MPI_UINT32_T, all.data(), rcounts.data(), displs.data(),
                    MPI_UINT32_T, c->root, c->comm);
        std::vector<unsigned char> holds;
        if (c->rank == c->root && !map_given(map, counts, all.data(), m->global_nodes, holds, w))
            failure = KVC_MPI_FAIL_ARGUMENT;
        if (from_root(c, failure) != KVC_MPI_OK)
            return stop(c, KVC_MPI_FAIL_ARGUMENT);
        /* Each rank learns which of its nodes other ranks hold too. */
        std::vector<unsigned char> mine_shared(nodes > 0 ? nodes : 1);
        MPI_Scatterv(holds.data(), rcounts.data(), displs.data(), MPI_UNSIGNED_CHAR, mine_shared.data(),
                     static_cast<int>(nodes), MPI_UNSIGNED_CHAR, c->root, c->comm);
        if (c->rank != c->root) {
            Part &p = map->parts[c->rank];
            p.runs = runs_of(m->global_index, nodes);
            split_shared(p, m->global_index, mine_shared.data());
        }
    } else {
        uint32_t first = 0;
        for (int r = 0; r < c->size; first += map->parts[r].nodes, r++) {
            Part &p = map->parts[r];
            if (p.nodes > 0 && (c->rank == c->root || r == c->rank))
                p.runs.push_back(Run{first, 0, p.nodes});
            p.sole = p.runs;
        }
    }
    for (int r = 0; r < c->size; r++) {
        Part &p = map->parts[r];
        p.packed = r != c->root && std::max(p.runs.size(), p.sole.size()) > direct_runs;
    }

    /* The root plays the serial peer: connect, lay out the whole coupling. */
    if (c->rank == c->root && failure == KVC_MPI_OK) {
        if (kvc_inet_init(&m->whole.kvc, host, port) != 0)
            failure = KVC_MPI_FAIL_CONNECT;
        else {
            keep_alive(c, &m->whole.kvc);
            if (kvc_nodal_init(&m->whole, refnode, m->global_nodes, labels, rot, accels) != 0)
                failure = KVC_MPI_FAIL_LAYOUT;
        }
        if (failure == KVC_MPI_OK) {
            try {
                plan_staging(map, m->whole);
            } catch (const std::bad_alloc &) {
                complain("no memory for the packed blocks\n");
                failure = KVC_MPI_FAIL_LAYOUT;
            }
        }
    }
    const int shared[2] = {from_root(c, failure), from_root(c, m->whole.kvc.data_and_next)};
    if (shared[0] != KVC_MPI_OK)
        return stop(c, shared[0]);
    c->data_and_next = static_cast<char>(shared[1]);

    /* Only now, with the layout known to be good, every rank lays out its
    ** own record: a bad layout is reported once, by the root. */
    if (!all_ok(c, lay_out_local(&m->local, refnode, nodes, labels, rot, accels) == 0))
        return stop(c, KVC_MPI_FAIL_LAYOUT);
    if (!share_memory(m) && c->rank == c->root)
        map->root_in_whole = share_root_slice(m->local, m->whole, map->parts[c->root]);

    const int rc = c->rank == c->root ? kvc_nodal_negotiate_request(&m->whole) : 0;
    if (from_root(c, rc) != 0)
        return stop(c, KVC_MPI_FAIL_NEGOTIATE);
    c->running = 1;
    c->expect = GET_MOTION;
    return true;
}

} // namespace kvc_mpi

using namespace kvc_mpi;

extern "C" int kvc_mpi_nodal_init(kvc_mpi_nodal_t *m, MPI_Comm comm, int root, const char *host, unsigned short port,
                                  int refnode, unsigned nodes, const uint32_t *global_index, int labels, unsigned rot,
                                  int accels)
{
    /* A rank without a record still takes part, so that the others learn of
    ** it instead of waiting for it. */
    kvc_mpi_nodal_t stand_in;
    const bool given = m != nullptr;
    if (!given) {
        std::memset(&stand_in, 0, sizeof stand_in);
        m = &stand_in;
    }
    prepare(&m->whole);
    prepare(&m->local);
    prepare_mpi(&m->mpi);
    m->global_nodes = 0;
    m->global_index = nullptr;

    bool ok = given;
    if (!given)
        complain("no record given\n");
    if (nodes > INT_MAX) {
        complain("%u nodes on one rank are more than a coupling can hold\n", nodes);
        ok = false;
    }
    const long long params[4] = {refnode != 0, labels != 0, accels != 0, static_cast<long long>(rot)};
    bool done = begin(&m->mpi, comm, root, ok, params, 4) &&
                set_up(m, host, port, refnode, nodes, global_index, labels, rot, accels);
    if (!given)
        kvc_mpi_nodal_destroy(m);
    return done ? 0 : -1;
}

extern "C" int kvc_mpi_nodal_destroy(kvc_mpi_nodal_t *m)
{
    /* Nothing to release before a set-up, or after a release. */
    if (m == nullptr || m->mpi.map == nullptr)
        return 0;
    leave(&m->mpi, "kvc_mpi_nodal_destroy");
    release_memory(m);
    if (m->mpi.map->root_in_whole)
        unshare_root_slice(m->local);
    kvc_nodal_destroy(&m->local);
    kvc_nodal_destroy(&m->whole);
    std::free(m->global_index);
    m->global_index = nullptr;
    release(&m->mpi);
    return 0;
}
