/*
** kvc_mpi_nodal_shm.cpp: a partitioned nodal coupling whose ranks share
** one machine's memory.
**
** When every rank of the communicator runs on the same machine (MPI's
** shared-memory communicator holds them all) and each rank's nodes are one
** slice of the whole coupling that no other rank holds (the default order,
** or any order of whole slices), the root's whole record lives in a window
** of memory all ranks can reach, and every rank's local arrays are its
** slice of the whole record's.  The root then receives the solver's
** kinematics straight where the ranks read them, and sends the loads
** straight from where they wrote them: an exchange moves no node data
** between the ranks at all.
**
** The exchange calls keep the ranks apart from the root's transfers: the
** root receives only after every rank has entered get_motion (the
** agreement at its start), and sends only after every rank has entered
** put_forces, so a rank never sees kinematics change under it, and its
** loads are complete when they go.  MPI_Win_sync orders the memory at those
** points.
*/
#include "kvc_mpi.h"
#include "kvc_mpi_int.h"

#include <cstdlib>
#include <cstring>

namespace kvc_mpi {

namespace {

/* The node arrays of a nodal record. */
const int array_count = 12;

/* The pointer to array i of r, as a char pointer. */
char **array_slot(kvc_nodal_t &r, int i)
{
    void *slots[array_count] = {&r.n_k_labels, &r.n_k_x,   &r.n_k_theta,  &r.n_k_r,      &r.n_k_euler_123, &r.n_k_xp,
                                &r.n_k_omega,  &r.n_k_xpp, &r.n_k_omegap, &r.n_d_labels, &r.n_d_f,         &r.n_d_m};
    return static_cast<char **>(slots[i]);
}

/* Bytes per node of array i. */
size_t array_width(int i)
{
    static const size_t width[array_count] = {4, 24, 24, 72, 24, 24, 24, 24, 24, 4, 24, 24};
    return width[i];
}

} // namespace

bool share_memory(kvc_mpi_nodal_t *m)
{
    kvc_mpi_t *c = &m->mpi;
    kvc_mpi_map *map = c->map;
    const Part &own = map->parts[c->rank];
    MPI_Comm node;
    MPI_Comm_split_type(c->comm, MPI_COMM_TYPE_SHARED, 0, MPI_INFO_NULL, &node);
    int node_size = 0;
    MPI_Comm_size(node, &node_size);
    const bool fits = node_size == c->size && m->global_nodes > 0 && own.runs.size() <= 1 && own.shared.empty() &&
                      own.sole.size() == own.runs.size();
    if (!all_ok(c, fits)) {
        MPI_Comm_free(&node);
        return false;
    }
    /* The node communicator holds every rank in the same order. */
    const bool root = c->rank == c->root;
    const size_t bytes = root ? static_cast<size_t>(m->whole.k_size) + m->whole.d_size : 0;
    char *base = nullptr;
    MPI_Win_allocate_shared(static_cast<MPI_Aint>(bytes), 1, MPI_INFO_NULL, node, &base, &map->window);
    MPI_Win_lock_all(MPI_MODE_NOCHECK, map->window);
    map->node = node;

    /* Where each array of the whole record starts in its block, -1 for none:
    ** the root's layout, known to every rank. */
    long long offset[array_count];
    if (root) {
        kvc_nodal_t &w = m->whole;
        std::memset(base, 0, bytes);
        for (int i = 0; i < array_count; i++) {
            char *a = *array_slot(w, i);
            offset[i] = a == nullptr ? -1 : a - w.n_ptr;
            *array_slot(w, i) = a == nullptr ? nullptr : base + offset[i];
        }
        std::free(w.n_ptr);
        w.n_ptr = base;
    }
    MPI_Bcast(offset, array_count, MPI_LONG_LONG, c->root, c->comm);
    if (!root) {
        MPI_Aint size = 0;
        int unit = 0;
        MPI_Win_shared_query(map->window, c->root, &size, &unit, &base);
    }
    kvc_nodal_t &l = m->local;
    if (own.nodes > 0) {
        const uint32_t first = own.runs[0].global;
        for (int i = 0; i < array_count; i++)
            if (*array_slot(l, i) != nullptr)
                *array_slot(l, i) = base + offset[i] + array_width(i) * first;
        std::free(l.n_ptr);
        l.n_ptr = nullptr;
    }
    return true;
}

void sync_memory(kvc_mpi_t *c)
{
    if (c->map->window != MPI_WIN_NULL)
        MPI_Win_sync(c->map->window);
}

void release_memory(kvc_mpi_nodal_t *m)
{
    kvc_mpi_map *map = m->mpi.map;
    if (map->window == MPI_WIN_NULL)
        return;
    /* The arrays are the window's, not the records' own: the root's whole
    ** record, and every local record with nodes. */
    const kvc_mpi_t *c = &m->mpi;
    for (kvc_nodal_t *r : {&m->local, &m->whole}) {
        if (r == &m->whole ? c->rank != c->root : map->parts[c->rank].nodes == 0)
            continue;
        for (int i = 0; i < array_count; i++)
            *array_slot(*r, i) = nullptr;
        r->n_ptr = nullptr;
    }
    MPI_Win_unlock_all(map->window);
    MPI_Win_free(&map->window);
    MPI_Comm_free(&map->node);
}

} // namespace kvc_mpi
