/*
** korvo_f.cpp: the C side of the Fortran module korvo (korvo.F90), serial
** couplings and the accessors every kind shares.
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
** A serial handle is the record with the order of its calls behind it:
** the protocol has no framing, so a second load message for one motion
** would shift every later load by one step without any error, and a second
** receive would wait for a solver that waits too.  A call out of order is
** refused before anything is sent or awaited, and the run goes on.  Every
** accessor takes a null handle (a coupling never set up, or destroyed) and
** gives nothing: 0, or a null array.  Lines are printed as korvo_f_lines.h
** says.
*/
#include "korvo_f_lines.h"
#include "kvc.h"
#include "kvc_words.h"

#include <new>

using korvo_f::Quiet;
using korvo_f::say;

namespace {

/* The call due next on a serial coupling. */
enum class Due {
    none,         /* not set up, or the run is over */
    first_motion, /* after the set-up */
    answer,       /* loads for the motion received */
    motion        /* after the loads */
};

/* A serial coupling: the record first, so that the handle is also the
** record's address for the accessors (and a rank's local view, which is a
** bare record, shares them). */
template <typename Record>
struct Serial {
    Record r;
    Due due;
    bool ended; /* the set-up was done; the run is over */
};

template <typename Record>
Serial<Record> *fresh()
{
    /* Value-initialised: a zero-filled record (the library closes only a
    ** socket it opened). */
    return new (std::nothrow) Serial<Record>();
}

/* The connection settings every set-up takes from Fortran. */
void apply(kvc_t *kvc, int timeout, int data_and_next, int verbose)
{
    kvc->timeout = timeout;
    kvc->data_and_next = static_cast<char>(data_and_next != 0);
    kvc->verbose = static_cast<char>(verbose != 0);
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

/* The negotiation: on the solver's refusal (ES_ABORT) the request in
** words instead of the library's bare line. */
template <typename Record, typename F>
int negotiate(Record *r, unsigned long count, F call, Quiet &q)
{
    const int rc = call(r);
    if (rc != 0 && r->kvc.cmd == ES_ABORT) {
        q.forget();
        say("the solver refused: %s\n", kvc_request_words(r->kvcr.flags, count).c_str());
    }
    return rc;
}

/* The end of a set-up: the first motion due, or nothing after a failure. */
template <typename Record>
int set_up_done(Serial<Record> *s, int rc, Quiet &q)
{
    if (rc != 0) {
        q.report_failure();
        return -1;
    }
    s->due = Due::first_motion;
    return 0;
}

/* Whether the coupling may do the call (put: korvo_put_forces, else
** korvo_get_motion) now; a message when not. */
template <typename Record>
bool may(const Serial<Record> *s, bool put)
{
    const char *call = put ? "korvo_put_forces" : "korvo_get_motion";
    const Due due = s == nullptr ? Due::none : s->due;
    if (due == Due::none)
        say("%s: %s\n", call,
            s == nullptr ? "the coupling is not set up, or destroyed"
            : s->ended   ? "the run has ended"
                         : "the coupling is not set up");
    else if (!put && due == Due::answer)
        say("%s: the motion received last has not been answered (call korvo_put_forces first)\n", call);
    else if (put && due == Due::first_motion)
        say("%s: no motion received yet (call korvo_get_motion first)\n", call);
    else if (put && due == Due::motion)
        say("%s: no motion received since the last korvo_put_forces\n", call);
    else
        return true;
    return false;
}

/* A receive on a serial coupling: 0, 1 at the solver's orderly end
** (ES_ABORT), -1; the run is over unless a motion came. */
template <typename Record, typename F>
int serial_get(void *h, F get)
{
    Serial<Record> *s = static_cast<Serial<Record> *>(h);
    if (!may(s, false))
        return -1;
    Quiet q(s->r.kvc.verbose != 0);
    const int rc = get(&s->r);
    if (rc == 0) {
        s->due = Due::answer;
        return 0;
    }
    s->due = Due::none;
    s->ended = true;
    if (s->r.kvc.cmd == ES_ABORT)
        return 1;
    q.report_failure();
    return -1;
}

/* A send on a serial coupling: 0, or -1 (the run is over). */
template <typename Record, typename F>
int serial_put(void *h, int last, F put)
{
    Serial<Record> *s = static_cast<Serial<Record> *>(h);
    if (!may(s, true))
        return -1;
    Quiet q(s->r.kvc.verbose != 0);
    if (put(&s->r, last) == 0) {
        s->due = Due::motion;
        return 0;
    }
    s->due = Due::none;
    s->ended = true;
    q.report_failure();
    return -1;
}

/* The element index of the reference node's array which in kvcr, -1 when
** absent: 0 k label, 1 x, 2 theta, 3 r, 4 euler123, 5 xp, 6 omega, 7 xpp,
** 8 omegap, 9 d label, 10 f, 11 m. */
int ref_index(const kvc_rigid_t &r, int which)
{
    const int32_t at[] = {r.r_k_label, r.r_k_x,   r.r_k_theta,  r.r_k_r,     r.r_k_euler_123, r.r_k_xp,
                          r.r_k_omega, r.r_k_xpp, r.r_k_omegap, r.r_d_label, r.r_d_f,         r.r_d_m};
    if (!(r.flags & KVC_REF_NODE) || which < 0 || which > 11)
        return -1;
    return at[which];
}

} // namespace

extern "C" {

/* ---- Serial nodal ------------------------------------------------------ */

void *korvo_f_nodal_new(void)
{
    return fresh<kvc_nodal_t>();
}

int korvo_f_nodal_init(void *h, const char *host, int port, int refnode, int nodes, int labels, int rot, int accels,
                       int timeout, int data_and_next, int verbose, int ka_off, int ka_idle, int ka_interval,
                       int ka_count)
{
    Serial<kvc_nodal_t> *s = static_cast<Serial<kvc_nodal_t> *>(h);
    const char *call = "korvo_nodal_init";
    if (s == nullptr || !korvo_f::port_ok(call, port) || !korvo_f::count_ok(call, "nodes", nodes))
        return -1;
    kvc_nodal_t *r = &s->r;
    apply(&r->kvc, timeout, data_and_next, verbose);
    Quiet q(verbose != 0);
    int rc = connect(&r->kvc, host, port, ka_off, ka_idle, ka_interval, ka_count);
    if (rc == 0)
        rc = kvc_nodal_init(r, refnode, static_cast<unsigned>(nodes), labels, static_cast<unsigned>(rot), accels);
    if (rc == 0)
        rc = negotiate(r, r->nodes, kvc_nodal_negotiate_request, q);
    return set_up_done(s, rc, q);
}

int korvo_f_nodal_get_motion(void *h)
{
    return serial_get<kvc_nodal_t>(h, kvc_nodal_get_motion);
}

int korvo_f_nodal_put_forces(void *h, int last)
{
    return serial_put<kvc_nodal_t>(h, last, kvc_nodal_put_forces);
}

void korvo_f_nodal_free(void *h)
{
    Serial<kvc_nodal_t> *s = static_cast<Serial<kvc_nodal_t> *>(h);
    if (s == nullptr)
        return;
    kvc_nodal_destroy(&s->r);
    delete s;
}

/* 0 nodes, 1 the last command, 2 the flag word; 0 for a null handle. A
** serial handle or a rank's local record. */
int korvo_f_nodal_info(void *h, int what)
{
    const kvc_nodal_t *r = static_cast<kvc_nodal_t *>(h);
    if (r == nullptr)
        return 0;
    return what == 0 ? static_cast<int>(r->nodes) : what == 1 ? r->kvc.cmd : static_cast<int>(r->kvcr.flags);
}

/* Node array which: 0 k labels, 1 x, 2 theta, 3 r, 4 euler123, 5 xp,
** 6 omega, 7 xpp, 8 omegap, 9 d labels, 10 f, 11 m; null when the layout
** has none.  A record without nodes (a rank without coupled surface) has
** no storage, but the layout's arrays are there, of no nodes: the address
** of an empty stand-in, so that the module's pointers are arrays of size 0
** and the rank runs the same code as the others. */
void *korvo_f_nodal_array(void *h, int which)
{
    kvc_nodal_t *r = static_cast<kvc_nodal_t *>(h);
    if (r == nullptr || which < 0 || which >= 12)
        return nullptr;
    if (r->nodes == 0) {
        static double stand_in;
        const uint32_t f = r->kvcr.flags;
        const unsigned rot = f & KVC_ROT_MASK;
        const bool has[12] = {(f & KVC_LABELS) != 0,
                              true,
                              rot == KVC_ROT_THETA,
                              rot == KVC_ROT_MAT,
                              rot == KVC_ROT_EULER_123,
                              true,
                              rot != KVC_ROT_NONE,
                              (f & KVC_ACCELS) != 0,
                              (f & KVC_ACCELS) != 0 && rot != KVC_ROT_NONE,
                              (f & KVC_LABELS) != 0,
                              true,
                              rot != KVC_ROT_NONE};
        return (f & KVC_MODAL_NODAL_MASK) == KVC_NODAL && has[which] ? &stand_in : nullptr;
    }
    void *a[] = {r->n_k_labels, r->n_k_x,   r->n_k_theta,  r->n_k_r,      r->n_k_euler_123, r->n_k_xp,
                 r->n_k_omega,  r->n_k_xpp, r->n_k_omegap, r->n_d_labels, r->n_d_f,         r->n_d_m};
    return a[which];
}

/* The reference node's array which (as ref_index) of a nodal (modal 0) or
** modal (modal 1) record; null when absent. */
void *korvo_f_ref(void *h, int modal, int which)
{
    if (h == nullptr)
        return nullptr;
    kvc_rigid_t &r = modal ? static_cast<kvc_modal_t *>(h)->kvcr : static_cast<kvc_nodal_t *>(h)->kvcr;
    const int at = ref_index(r, which);
    if (at < 0)
        return nullptr;
    return which == 0 || which == 9 ? static_cast<void *>(&r.r_ptr.uint32_t_r_ptr[at])
                                    : static_cast<void *>(&r.r_ptr.double_r_ptr[at]);
}

/* A view (a rank's local record) has no connection of its own. */
int korvo_f_view_exchange(int put)
{
    say("%s: korvo_local gives a view of this rank's nodes, which has no connection: call it on the partitioned "
        "coupling\n",
        put ? "korvo_put_forces" : "korvo_get_motion");
    return -1;
}

/* ---- Serial modal ------------------------------------------------------ */

void *korvo_f_modal_new(void)
{
    return fresh<kvc_modal_t>();
}

int korvo_f_modal_init(void *h, const char *host, int port, int refnode, int modes, int timeout, int data_and_next,
                       int verbose, int ka_off, int ka_idle, int ka_interval, int ka_count)
{
    Serial<kvc_modal_t> *s = static_cast<Serial<kvc_modal_t> *>(h);
    const char *call = "korvo_modal_init";
    if (s == nullptr || !korvo_f::port_ok(call, port) || !korvo_f::count_ok(call, "modes", modes))
        return -1;
    kvc_modal_t *r = &s->r;
    apply(&r->kvc, timeout, data_and_next, verbose);
    Quiet q(verbose != 0);
    int rc = connect(&r->kvc, host, port, ka_off, ka_idle, ka_interval, ka_count);
    if (rc == 0)
        rc = kvc_modal_init(r, refnode, static_cast<unsigned>(modes));
    if (rc == 0)
        rc = negotiate(r, r->modes, kvc_modal_negotiate_request, q);
    return set_up_done(s, rc, q);
}

int korvo_f_modal_get_motion(void *h)
{
    return serial_get<kvc_modal_t>(h, kvc_modal_get_motion);
}

int korvo_f_modal_put_forces(void *h, int last)
{
    return serial_put<kvc_modal_t>(h, last, kvc_modal_put_forces);
}

void korvo_f_modal_free(void *h)
{
    Serial<kvc_modal_t> *s = static_cast<Serial<kvc_modal_t> *>(h);
    if (s == nullptr)
        return;
    kvc_modal_destroy(&s->r);
    delete s;
}

/* 0 modes, 1 the last command, 2 the flag word; 0 for a null handle. */
int korvo_f_modal_info(void *h, int what)
{
    const kvc_modal_t *r = static_cast<kvc_modal_t *>(h);
    if (r == nullptr)
        return 0;
    return what == 0 ? static_cast<int>(r->modes) : what == 1 ? r->kvc.cmd : static_cast<int>(r->kvcr.flags);
}

/* 0 q, 1 qP, 2 p of every mode; null without modes. */
void *korvo_f_modal_array(void *h, int which)
{
    kvc_modal_t *r = static_cast<kvc_modal_t *>(h);
    if (r == nullptr || r->modes == 0 || r->m == nullptr || which < 0 || which > 2)
        return nullptr;
    return r->m + static_cast<size_t>(which) * r->modes;
}

} // extern "C"
