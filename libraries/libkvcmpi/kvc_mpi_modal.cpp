/*
** kvc_mpi_modal.cpp: the partitioned modal coupling.
**
** Modes are not split over the ranks: every rank sees every modal
** coordinate and adds its surface's part to every generalised force.  So
** the root broadcasts q and qP (and the reference node with the command),
** and gathers one vector per rank (reference-node force and moment, then
** the generalised forces) that it sums in rank order before sending.
*/
#include "kvc_mpi.h"
#include "kvc_mpi_int.h"

#include <cstring>

using namespace kvc_mpi;

namespace {

/* The set-up after the ranks agreed; false on every rank after a failure. */
bool set_up(kvc_mpi_modal_t *m, const char *host, unsigned short port, int refnode, unsigned modes)
{
    kvc_mpi_t *c = &m->mpi;
    int failure = KVC_MPI_OK;
    if (c->rank == c->root) {
        if (kvc_inet_init(&m->whole.kvc, host, port) != 0)
            failure = KVC_MPI_FAIL_CONNECT;
        else {
            keep_alive(c, &m->whole.kvc);
            if (kvc_modal_init(&m->whole, refnode, modes) != 0)
                failure = KVC_MPI_FAIL_LAYOUT;
        }
    }
    const int shared[2] = {from_root(c, failure), from_root(c, m->whole.kvc.data_and_next)};
    if (shared[0] != KVC_MPI_OK) {
        fail(c, shared[0]);
        return false;
    }
    c->data_and_next = static_cast<char>(shared[1]);
    if (!all_ok(c, kvc_modal_init(&m->local, refnode, modes) == 0)) {
        fail(c, KVC_MPI_FAIL_LAYOUT);
        return false;
    }
    const int rc = c->rank == c->root ? kvc_modal_negotiate_request(&m->whole) : 0;
    if (from_root(c, rc) != 0) {
        fail(c, KVC_MPI_FAIL_NEGOTIATE);
        return false;
    }
    c->running = 1;
    c->expect = GET_MOTION;
    return true;
}

/* Hands every rank the coordinates of every mode. */
void spread_coordinates(kvc_mpi_modal_t *m)
{
    kvc_mpi_t *c = &m->mpi;
    const bool root = c->rank == c->root;
    const size_t modes = m->local.modes;
    if (modes == 0)
        return;
    /* Each rank passes its own buffer: the root's is the source. */
    bcast_bytes(c, root ? m->whole.m : m->local.m, 16 * modes);
    if (root)
        std::memcpy(m->local.m, m->whole.m, 16 * modes);
}

/* Sums every rank's reference-node force and moment and generalised
** forces into the whole record, in rank order. */
void gather_sums(kvc_mpi_modal_t *m)
{
    kvc_mpi_t *c = &m->mpi;
    const bool root = c->rank == c->root;
    /* One vector per rank: reference-node force and moment, then p. */
    kvc_mpi_map *map = c->map;
    const kvc_rigid_t &lr = m->local.kvcr;
    const size_t modes = m->local.modes;
    const size_t ref = (lr.flags & KVC_REF_NODE) ? 6 : 0;
    const size_t n = ref + modes;
    map->contributions.resize(n);
    if (ref) {
        std::memcpy(&map->contributions[0], &lr.r_ptr.double_r_ptr[lr.r_d_f], 3 * sizeof(double));
        std::memcpy(&map->contributions[3], &lr.r_ptr.double_r_ptr[lr.r_d_m], 3 * sizeof(double));
    }
    if (modes > 0)
        std::memcpy(&map->contributions[ref], m->local.m + 2 * modes, modes * sizeof(double));
    if (root)
        map->gathered.resize(n * static_cast<size_t>(c->size));
    /* The vector is small (it grows with the modes, not the mesh):
    ** one gather, however many ranks. */
    MPI_Gather(map->contributions.data(), static_cast<int>(n), MPI_DOUBLE, map->gathered.data(), static_cast<int>(n),
               MPI_DOUBLE, c->root, c->comm);
    if (root) {
        sum_in_rank_order(map->gathered.data(), c->size, n, map->contributions.data());
        kvc_rigid_t &wr = m->whole.kvcr;
        if (ref) {
            std::memcpy(&wr.r_ptr.double_r_ptr[wr.r_d_f], &map->contributions[0], 3 * sizeof(double));
            std::memcpy(&wr.r_ptr.double_r_ptr[wr.r_d_m], &map->contributions[3], 3 * sizeof(double));
        }
        if (modes > 0)
            std::memcpy(m->whole.m + 2 * modes, &map->contributions[ref], modes * sizeof(double));
    }
}

} // namespace

extern "C" int kvc_mpi_modal_init(kvc_mpi_modal_t *m, MPI_Comm comm, int root, const char *host, unsigned short port,
                                  int refnode, unsigned modes)
{
    kvc_mpi_modal_t stand_in;
    const bool given = m != nullptr;
    if (!given) {
        std::memset(&stand_in, 0, sizeof stand_in);
        m = &stand_in;
        complain("no record given\n");
    }
    prepare(&m->whole);
    prepare(&m->local);
    prepare_mpi(&m->mpi);
    const long long params[2] = {refnode != 0, static_cast<long long>(modes)};
    bool done = begin(&m->mpi, comm, root, given, params, 2) && set_up(m, host, port, refnode, modes);
    if (!given)
        kvc_mpi_modal_destroy(m);
    return done ? 0 : -1;
}

extern "C" int kvc_mpi_modal_get_motion(kvc_mpi_modal_t *m)
{
    return get_motion(m, kvc_modal_get_motion, spread_coordinates, "kvc_mpi_modal_get_motion");
}

extern "C" int kvc_mpi_modal_put_forces(kvc_mpi_modal_t *m, int last)
{
    return put_forces(m, last, kvc_modal_put_forces, gather_sums, "kvc_mpi_modal_put_forces");
}

extern "C" int kvc_mpi_modal_destroy(kvc_mpi_modal_t *m)
{
    if (m == nullptr || m->mpi.map == nullptr)
        return 0;
    leave(&m->mpi, "kvc_mpi_modal_destroy");
    kvc_modal_destroy(&m->local);
    kvc_modal_destroy(&m->whole);
    release(&m->mpi);
    return 0;
}
