/*
** kvc_mpi_nodal.cpp: one iteration of a partitioned nodal coupling.
**
** The root receives the whole kinematics block from the solver, as a serial
** peer does, and then hands out each rank's nodes; the loads come back the
** same way, and the root sends the whole dynamics block.  Both records are
** structures of arrays, so a run of consecutive global indices is one
** contiguous segment of every array in both: those segments move straight
** between the records (point-to-point, no copy at the root beyond its own
** share), and only a rank with scattered nodes has its block packed.  A
** node several ranks hold goes to each of them; their loads of it come
** packed, apart from the rest, and the root sums them in rank order.  The
** reference node rides on the broadcast of the command; its loads are
** gathered and summed at the root in rank order.
*/
#include "kvc_mpi.h"
#include "kvc_mpi_int.h"

#include <cstring>

namespace kvc_mpi {

/* Message tags of the two directions, and of the shared nodes' loads. */
static const int kinematics_tag = 1;
static const int dynamics_tag = 2;
static const int shared_tag = 3;

int node_arrays(const kvc_nodal_t &r, bool kin, Array *a)
{
    const uint32_t f = r.kvcr.flags;
    const unsigned rot = f & KVC_ROT_MASK;
    int n = 0;
    auto add = [&](size_t width, const void *base) {
        a[n++] = Array{width, static_cast<char *>(const_cast<void *>(base))};
    };
    if (kin) {
        if (f & KVC_LABELS)
            add(4, r.n_k_labels);
        add(24, r.n_k_x);
        if (rot == KVC_ROT_THETA)
            add(24, r.n_k_theta);
        else if (rot == KVC_ROT_MAT)
            add(72, r.n_k_r);
        else if (rot == KVC_ROT_EULER_123)
            add(24, r.n_k_euler_123);
        add(24, r.n_k_xp);
        if (rot != KVC_ROT_NONE)
            add(24, r.n_k_omega);
        if (f & KVC_ACCELS) {
            add(24, r.n_k_xpp);
            if (rot != KVC_ROT_NONE)
                add(24, r.n_k_omegap);
        }
    } else {
        if (f & KVC_LABELS)
            add(4, r.n_d_labels);
        add(24, r.n_d_f);
        if (rot != KVC_ROT_NONE)
            add(24, r.n_d_m);
    }
    return n;
}

/* Copies the nodes of runs between the whole arrays w and a part's arrays
** l (local records, or a packed block laid out at l's bases), either way. */
static void copy_runs(const std::vector<Run> &runs, const Array *w, const Array *l, int na, bool to_local)
{
    for (int i = 0; i < na; i++) {
        const size_t width = w[i].width;
        for (const Run &run : runs) {
            char *whole = w[i].base + width * run.global;
            char *local = l[i].base + width * run.local;
            std::memcpy(to_local ? local : whole, to_local ? whole : local, width * run.count);
        }
    }
}

/* The arrays of a packed block of n nodes starting at block, in the order
** and widths of like. */
static void packed_arrays(const Array *like, int na, uint32_t n, char *block, Array *out)
{
    size_t at = 0;
    for (int i = 0; i < na; i++) {
        out[i] = Array{like[i].width, block + at};
        at += array_bytes(like[i], n);
    }
}

/* Bytes of one node in every array of a. */
static size_t node_bytes(const Array *a, int na)
{
    size_t n = 0;
    for (int i = 0; i < na; i++)
        n += a[i].width;
    return n;
}

/* Packs the loads of p's shared nodes from the local arrays l into out:
** array after array, node after node, without padding. */
static void pack_shared(const Part &p, const Array *l, int na, char *out)
{
    for (int i = 0; i < na; i++) {
        const size_t width = l[i].width;
        for (uint32_t j : p.shared) {
            std::memcpy(out, l[i].base + width * j, width);
            out += width;
        }
    }
}

/* Root: forms the loads of the shared nodes in the whole arrays w from
** every holder's packed loads, rank after rank: the lowest holder's value
** (and label), plus each further holder's forces and moments in turn. */
static void sum_shared(const kvc_mpi_map &map, const Array *w, int na)
{
    for (const Part &p : map.parts) {
        const char *in = map.shared.data() + p.shared_staging;
        for (int i = 0; i < na; i++) {
            const size_t width = w[i].width;
            for (size_t k = 0; k < p.shared.size(); k++, in += width) {
                char *to = w[i].base + width * p.shared_global[k];
                if (p.first[k]) {
                    std::memcpy(to, in, width);
                } else if (width != 4) {
                    double add[3], sum[3];
                    std::memcpy(add, in, sizeof add);
                    std::memcpy(sum, to, sizeof sum);
                    for (int c = 0; c < 3; c++)
                        sum[c] += add[c];
                    std::memcpy(to, sum, sizeof sum);
                }
            }
        }
    }
}

/* Posts the transfers of every other rank's part, in the same order on both
** ends: each of runs of each array, or the packed block whole. */
static void post_part(kvc_mpi_t *c, const std::vector<Run> &runs, bool packed, const Array *a, int na, bool root_side,
                      bool kin, int peer, char *block, size_t block_bytes)
{
    std::vector<MPI_Request> &reqs = c->map->reqs;
    const int tag = kin ? kinematics_tag : dynamics_tag;
    const bool sending = root_side == kin;
    if (packed) {
        if (sending)
            isend_bytes(c, block, block_bytes, peer, tag, reqs);
        else
            irecv_bytes(c, block, block_bytes, peer, tag, reqs);
        return;
    }
    for (int i = 0; i < na; i++) {
        for (const Run &run : runs) {
            char *seg = a[i].base + a[i].width * (root_side ? run.global : run.local);
            if (sending)
                isend_bytes(c, seg, a[i].width * run.count, peer, tag, reqs);
            else
                irecv_bytes(c, seg, a[i].width * run.count, peer, tag, reqs);
        }
    }
}

/* Root: moves every part of one direction between whole and the ranks:
** all of a rank's nodes with the kinematics, the nodes it alone holds with
** the loads (the shared ones come packed, and are summed). */
static void move_at_root(kvc_mpi_nodal_t *m, bool kin)
{
    kvc_mpi_t *c = &m->mpi;
    kvc_mpi_map *map = c->map;
    Array w[max_arrays], l[max_arrays], b[max_arrays];
    const int na = node_arrays(m->whole, kin, w);
    node_arrays(m->local, kin, l);
    const size_t per_node = node_bytes(w, na);
    for (int r = 0; r < c->size; r++) {
        const Part &p = map->parts[r];
        if (r == c->root || p.nodes == 0)
            continue;
        char *block = map->staging.data() + p.staging;
        size_t bytes = 0;
        if (p.packed) {
            packed_arrays(w, na, p.nodes, block, b);
            for (int i = 0; i < na; i++)
                bytes += array_bytes(w[i], p.nodes);
            if (kin)
                copy_runs(p.runs, w, b, na, true);
        }
        post_part(c, kin ? p.runs : p.sole, p.packed, w, na, true, kin, r, block, bytes);
        if (!kin && !p.shared.empty())
            irecv_bytes(c, map->shared.data() + p.shared_staging, per_node * p.shared.size(), r, shared_tag, map->reqs);
    }
    /* The root's own share is a copy, done while the messages travel. */
    const Part &own = map->parts[c->root];
    if (!map->root_in_whole)
        copy_runs(kin ? own.runs : own.sole, w, l, na, kin);
    if (!kin && !own.shared.empty())
        pack_shared(own, l, na, map->shared.data() + own.shared_staging);
    wait_all(map->reqs);
    if (kin)
        return;
    for (int r = 0; r < c->size; r++) {
        const Part &p = map->parts[r];
        if (r == c->root || p.nodes == 0 || !p.packed)
            continue;
        packed_arrays(w, na, p.nodes, map->staging.data() + p.staging, b);
        copy_runs(p.sole, w, b, na, false);
    }
    if (!map->shared.empty())
        sum_shared(*map, w, na);
}

/* Every other rank: its own part of one direction, into or out of local. */
static void move_at_rank(kvc_mpi_nodal_t *m, bool kin)
{
    kvc_mpi_t *c = &m->mpi;
    kvc_mpi_map *map = c->map;
    const Part &p = map->parts[c->rank];
    if (p.nodes == 0)
        return;
    Array l[max_arrays];
    const int na = node_arrays(m->local, kin, l);
    char *block = kin ? m->local.n_ptr : m->local.n_ptr + m->local.k_size;
    post_part(c, kin ? p.runs : p.sole, p.packed, l, na, false, kin, c->root, block,
              kin ? m->local.k_size : m->local.d_size);
    if (!kin && !p.shared.empty()) {
        map->shared.resize(node_bytes(l, na) * p.shared.size());
        pack_shared(p, l, na, map->shared.data());
        isend_bytes(c, map->shared.data(), map->shared.size(), c->root, shared_tag, map->reqs);
    }
    wait_all(map->reqs);
}

/* Gathers the reference node's loads: the sum of every rank's force and
** moment, the root's label. */
static void gather_reference(kvc_mpi_nodal_t *m)
{
    kvc_mpi_t *c = &m->mpi;
    kvc_mpi_map *map = c->map;
    const kvc_rigid_t &lr = m->local.kvcr;
    double mine[6];
    std::memcpy(mine, &lr.r_ptr.double_r_ptr[lr.r_d_f], 3 * sizeof(double));
    std::memcpy(mine + 3, &lr.r_ptr.double_r_ptr[lr.r_d_m], 3 * sizeof(double));
    if (c->rank == c->root)
        map->gathered.resize(6 * static_cast<size_t>(c->size));
    MPI_Gather(mine, 6, MPI_DOUBLE, map->gathered.data(), 6, MPI_DOUBLE, c->root, c->comm);
    if (c->rank != c->root)
        return;
    kvc_rigid_t &wr = m->whole.kvcr;
    double sum[6];
    sum_in_rank_order(map->gathered.data(), c->size, 6, sum);
    std::memcpy(&wr.r_ptr.double_r_ptr[wr.r_d_f], sum, 3 * sizeof(double));
    std::memcpy(&wr.r_ptr.double_r_ptr[wr.r_d_m], sum + 3, 3 * sizeof(double));
    if (wr.r_d_label >= 0)
        wr.r_ptr.uint32_t_r_ptr[wr.r_d_label] = lr.r_ptr.uint32_t_r_ptr[lr.r_d_label];
}

/* Hands every rank its nodes' kinematics (in shared memory, they are
** there already). */
static void spread_kinematics(kvc_mpi_nodal_t *m)
{
    if (m->mpi.map->window != MPI_WIN_NULL) {
        sync_memory(&m->mpi);
        return;
    }
    if (m->global_nodes == 0)
        return;
    if (m->mpi.rank == m->mpi.root)
        move_at_root(m, true);
    else
        move_at_rank(m, true);
}

/* Gathers every rank's loads into the whole record. */
static void gather_loads(kvc_mpi_nodal_t *m)
{
    if (m->local.kvcr.flags & KVC_REF_NODE)
        gather_reference(m);
    if (m->global_nodes == 0 || m->mpi.map->window != MPI_WIN_NULL)
        return;
    if (m->mpi.rank == m->mpi.root)
        move_at_root(m, false);
    else
        move_at_rank(m, false);
}

} // namespace kvc_mpi

using namespace kvc_mpi;

extern "C" int kvc_mpi_nodal_get_motion(kvc_mpi_nodal_t *m)
{
    return get_motion(m, kvc_nodal_get_motion, spread_kinematics, "kvc_mpi_nodal_get_motion");
}

extern "C" int kvc_mpi_nodal_put_forces(kvc_mpi_nodal_t *m, int last)
{
    return put_forces(m, last, kvc_nodal_put_forces, gather_loads, "kvc_mpi_nodal_put_forces");
}
