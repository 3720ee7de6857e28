/*
** korvo_f.cpp: the C side of the Fortran module korvo (korvo.F90).
**
** Fortran reaches the coupling records through opaque handles: these
** functions allocate the records, fill their connection settings, run the
** set-up a peer runs (connect, keep-alive, lay out, negotiate) and hand out
** the addresses of the record's arrays, which the module turns into Fortran
** pointers of the right shape.  Every argument is a plain value of a C
** interoperable type, so the module needs no copy of the records' layout.
** The results are the library's, except that a receive that ends with the
** solver's ES_ABORT returns KVC_MPI_END (1), on a serial record as on a
** partitioned one, so that Fortran tells the orderly end from a failure the
** same way for both.
**
** An MPI communicator comes as Fortran's handle (MPI_Fint) and is converted
** with MPI_Comm_f2c; global node numbers come from Fortran counting from 1.
*/
#include "kvc.h"
#ifdef KORVO_F_MPI
#include "kvc_mpi.h"
#endif

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

/* The connection settings every set-up takes from Fortran. */
struct Settings {
    int timeout;        /* kvc_t.timeout */
    int data_and_next;  /* kvc_t.data_and_next */
    int verbose;        /* kvc_t.verbose */
};

void apply(kvc_t *kvc, const Settings &s)
{
    kvc->timeout = s.timeout;
    kvc->data_and_next = static_cast<char>(s.data_and_next != 0);
    kvc->verbose = static_cast<char>(s.verbose != 0);
}

/* A zero-filled record (the library closes only a socket it opened), or
** null. */
template <typename Record> Record *fresh()
{
    return static_cast<Record *>(std::calloc(1, sizeof(Record)));
}

/* The serial set-up's connection steps: connect and keep-alive (off, or
** idle/interval/count with the peers' defaults for values of 0 or less). */
int connect(kvc_t *kvc, const char *host, int port, int ka_off, int idle, int interval, int count)
{
    if (kvc_inet_init(kvc, host, static_cast<unsigned short>(port)) != 0)
        return -1;
    if (!ka_off)
        (void)kvc_keepalive(kvc, idle, interval, count); /* reported there; the run works without */
    return 0;
}

/* A receive's result for Fortran: the solver's orderly end apart. */
int received(int rc, const kvc_t &kvc)
{
    return rc != 0 && kvc.cmd == ES_ABORT ? 1 : rc;
}

/* The element index of the reference node's array which in kvcr, -1 when
** absent: 0 k label, 1 x, 2 theta, 3 r, 4 euler123, 5 xp, 6 omega, 7 xpp,
** 8 omegap, 9 d label, 10 f, 11 m. */
int ref_index(const kvc_rigid_t &r, int which)
{
    const int32_t at[] = {r.r_k_label, r.r_k_x,      r.r_k_theta, r.r_k_r,   r.r_k_euler_123, r.r_k_xp,
                          r.r_k_omega, r.r_k_xpp,   r.r_k_omegap, r.r_d_label, r.r_d_f,       r.r_d_m};
    if (!(r.flags & KVC_REF_NODE) || which < 0 || which > 11)
        return -1;
    return at[which];
}

} // namespace

extern "C" {

/* ---- Serial nodal ------------------------------------------------------ */

void *korvo_f_nodal_new(void) { return fresh<kvc_nodal_t>(); }

int korvo_f_nodal_init(void *h, const char *host, int port, int refnode, int nodes, int labels, int rot, int accels,
                       int timeout, int data_and_next, int verbose, int ka_off, int ka_idle, int ka_interval,
                       int ka_count)
{
    kvc_nodal_t *r = static_cast<kvc_nodal_t *>(h);
    if (r == nullptr || nodes < 0)
        return -1;
    apply(&r->kvc, Settings{timeout, data_and_next, verbose});
    if (connect(&r->kvc, host, port, ka_off, ka_idle, ka_interval, ka_count) != 0)
        return -1;
    if (kvc_nodal_init(r, refnode, static_cast<unsigned>(nodes), labels, static_cast<unsigned>(rot), accels) != 0)
        return -1;
    return kvc_nodal_negotiate_request(r);
}

int korvo_f_nodal_get_motion(void *h)
{
    kvc_nodal_t *r = static_cast<kvc_nodal_t *>(h);
    return received(kvc_nodal_get_motion(r), r->kvc);
}

int korvo_f_nodal_put_forces(void *h, int last) { return kvc_nodal_put_forces(static_cast<kvc_nodal_t *>(h), last); }

void korvo_f_nodal_free(void *h)
{
    kvc_nodal_t *r = static_cast<kvc_nodal_t *>(h);
    if (r == nullptr)
        return;
    kvc_nodal_destroy(r);
    std::free(r);
}

/* 0 nodes, 1 the last command, 2 the flag word. */
int korvo_f_nodal_info(void *h, int what)
{
    const kvc_nodal_t *r = static_cast<kvc_nodal_t *>(h);
    return what == 0 ? static_cast<int>(r->nodes) : what == 1 ? r->kvc.cmd : static_cast<int>(r->kvcr.flags);
}

/* Node array which: 0 k labels, 1 x, 2 theta, 3 r, 4 euler123, 5 xp,
** 6 omega, 7 xpp, 8 omegap, 9 d labels, 10 f, 11 m; null when absent. */
void *korvo_f_nodal_array(void *h, int which)
{
    kvc_nodal_t *r = static_cast<kvc_nodal_t *>(h);
    void *a[] = {r->n_k_labels, r->n_k_x,     r->n_k_theta,   r->n_k_r,    r->n_k_euler_123, r->n_k_xp,
                 r->n_k_omega,  r->n_k_xpp,   r->n_k_omegap,  r->n_d_labels, r->n_d_f,       r->n_d_m};
    return which >= 0 && which < 12 && r->nodes > 0 ? a[which] : nullptr;
}

/* The reference node's array which (as ref_index) of a nodal (modal 0) or
** modal (modal 1) record; null when absent. */
void *korvo_f_ref(void *h, int modal, int which)
{
    kvc_rigid_t &r = modal ? static_cast<kvc_modal_t *>(h)->kvcr : static_cast<kvc_nodal_t *>(h)->kvcr;
    const int at = ref_index(r, which);
    if (at < 0)
        return nullptr;
    return which == 0 || which == 9 ? static_cast<void *>(&r.r_ptr.uint32_t_r_ptr[at])
                                    : static_cast<void *>(&r.r_ptr.double_r_ptr[at]);
}

/* ---- Serial modal ------------------------------------------------------ */

void *korvo_f_modal_new(void) { return fresh<kvc_modal_t>(); }

int korvo_f_modal_init(void *h, const char *host, int port, int refnode, int modes, int timeout, int data_and_next,
                       int verbose, int ka_off, int ka_idle, int ka_interval, int ka_count)
{
    kvc_modal_t *r = static_cast<kvc_modal_t *>(h);
    if (r == nullptr || modes < 0)
        return -1;
    apply(&r->kvc, Settings{timeout, data_and_next, verbose});
    if (connect(&r->kvc, host, port, ka_off, ka_idle, ka_interval, ka_count) != 0)
        return -1;
    if (kvc_modal_init(r, refnode, static_cast<unsigned>(modes)) != 0)
        return -1;
    return kvc_modal_negotiate_request(r);
}

int korvo_f_modal_get_motion(void *h)
{
    kvc_modal_t *r = static_cast<kvc_modal_t *>(h);
    return received(kvc_modal_get_motion(r), r->kvc);
}

int korvo_f_modal_put_forces(void *h, int last) { return kvc_modal_put_forces(static_cast<kvc_modal_t *>(h), last); }

void korvo_f_modal_free(void *h)
{
    kvc_modal_t *r = static_cast<kvc_modal_t *>(h);
    if (r == nullptr)
        return;
    kvc_modal_destroy(r);
    std::free(r);
}

/* 0 modes, 1 the last command, 2 the flag word. */
int korvo_f_modal_info(void *h, int what)
{
    const kvc_modal_t *r = static_cast<kvc_modal_t *>(h);
    return what == 0 ? static_cast<int>(r->modes) : what == 1 ? r->kvc.cmd : static_cast<int>(r->kvcr.flags);
}

/* 0 q, 1 qP, 2 p of every mode; null without modes. */
void *korvo_f_modal_array(void *h, int which)
{
    kvc_modal_t *r = static_cast<kvc_modal_t *>(h);
    if (r->modes == 0 || r->m == nullptr || which < 0 || which > 2)
        return nullptr;
    return r->m + static_cast<size_t>(which) * r->modes;
}

#ifdef KORVO_F_MPI
/* ---- Partitioned (kvc_mpi) --------------------------------------------- */

void *korvo_f_mpi_nodal_new(void) { return fresh<kvc_mpi_nodal_t>(); }

int korvo_f_mpi_nodal_init(void *h, MPI_Fint comm, int root, const char *host, int port, int refnode, int nodes,
                           const int *global_number, int labels, int rot, int accels, int timeout, int data_and_next,
                           int verbose, int ka_off, int ka_idle, int ka_interval, int ka_count, int busy_wait)
{
    kvc_mpi_nodal_t *m = static_cast<kvc_mpi_nodal_t *>(h);
    if (m == nullptr)
        return -1;
    apply(&m->whole.kvc, Settings{timeout, data_and_next, verbose});
    m->mpi.keepalive = kvc_mpi_keepalive_t{ka_off, ka_idle, ka_interval, ka_count};
    m->mpi.busy_wait = busy_wait;
    /* Numbers from 1 become indices from 0; 0 or less cannot be a node's
    ** and is handed on as an index the layer refuses. */
    std::vector<uint32_t> index;
    if (global_number != nullptr && nodes > 0) {
        index.resize(static_cast<size_t>(nodes));
        for (int j = 0; j < nodes; j++)
            index[j] = global_number[j] > 0 ? static_cast<uint32_t>(global_number[j] - 1) : UINT32_MAX;
    }
    return kvc_mpi_nodal_init(m, MPI_Comm_f2c(comm), root, host, static_cast<unsigned short>(port), refnode,
                              nodes < 0 ? 0u : static_cast<unsigned>(nodes), index.empty() ? nullptr : index.data(),
                              labels, static_cast<unsigned>(rot), accels);
}

int korvo_f_mpi_nodal_get_motion(void *h) { return kvc_mpi_nodal_get_motion(static_cast<kvc_mpi_nodal_t *>(h)); }

int korvo_f_mpi_nodal_put_forces(void *h, int last)
{
    return kvc_mpi_nodal_put_forces(static_cast<kvc_mpi_nodal_t *>(h), last);
}

void korvo_f_mpi_nodal_free(void *h)
{
    kvc_mpi_nodal_t *m = static_cast<kvc_mpi_nodal_t *>(h);
    if (m == nullptr)
        return;
    kvc_mpi_nodal_destroy(m);
    std::free(m);
}

/* The rank's local record, for the serial accessors. */
void *korvo_f_mpi_nodal_local(void *h) { return &static_cast<kvc_mpi_nodal_t *>(h)->local; }

/* 0 the failure, 1 the whole coupling's nodes, 2 this rank, 3 the ranks. */
int korvo_f_mpi_nodal_info(void *h, int what)
{
    const kvc_mpi_nodal_t *m = static_cast<kvc_mpi_nodal_t *>(h);
    return what == 0 ? m->mpi.failure
           : what == 1 ? static_cast<int>(m->global_nodes)
           : what == 2 ? m->mpi.rank
                       : m->mpi.size;
}

/* Local node j's global number (from 1). */
int korvo_f_mpi_nodal_global(void *h, int j)
{
    const kvc_mpi_nodal_t *m = static_cast<kvc_mpi_nodal_t *>(h);
    return m->global_index != nullptr && j >= 1 && static_cast<uint32_t>(j) <= m->local.nodes
               ? static_cast<int>(m->global_index[j - 1]) + 1
               : 0;
}

void *korvo_f_mpi_modal_new(void) { return fresh<kvc_mpi_modal_t>(); }

int korvo_f_mpi_modal_init(void *h, MPI_Fint comm, int root, const char *host, int port, int refnode, int modes,
                           int timeout, int data_and_next, int verbose, int ka_off, int ka_idle, int ka_interval,
                           int ka_count, int busy_wait)
{
    kvc_mpi_modal_t *m = static_cast<kvc_mpi_modal_t *>(h);
    if (m == nullptr)
        return -1;
    apply(&m->whole.kvc, Settings{timeout, data_and_next, verbose});
    m->mpi.keepalive = kvc_mpi_keepalive_t{ka_off, ka_idle, ka_interval, ka_count};
    m->mpi.busy_wait = busy_wait;
    return kvc_mpi_modal_init(m, MPI_Comm_f2c(comm), root, host, static_cast<unsigned short>(port), refnode,
                              modes < 0 ? 0u : static_cast<unsigned>(modes));
}

int korvo_f_mpi_modal_get_motion(void *h) { return kvc_mpi_modal_get_motion(static_cast<kvc_mpi_modal_t *>(h)); }

int korvo_f_mpi_modal_put_forces(void *h, int last)
{
    return kvc_mpi_modal_put_forces(static_cast<kvc_mpi_modal_t *>(h), last);
}

void korvo_f_mpi_modal_free(void *h)
{
    kvc_mpi_modal_t *m = static_cast<kvc_mpi_modal_t *>(h);
    if (m == nullptr)
        return;
    kvc_mpi_modal_destroy(m);
    std::free(m);
}

void *korvo_f_mpi_modal_local(void *h) { return &static_cast<kvc_mpi_modal_t *>(h)->local; }

int korvo_f_mpi_modal_failure(void *h) { return static_cast<kvc_mpi_modal_t *>(h)->mpi.failure; }
#endif

} // extern "C"
