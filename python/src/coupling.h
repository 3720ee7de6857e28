/*
** coupling.h: what the Nodal and Modal classes of the Python package share:
** the record's lifetime, the library's lines, the calls without the GIL, the
** interruptible waits and the run's state.
**
** The record lives in a Held object owned through a shared_ptr by the
** coupling and by every numpy view on its buffers, so a view can never
** outlive the memory it shows: close() only closes the socket, and the
** buffers go when the coupling and its last view are gone.
**
** Every library call runs with the GIL released and a sink (kvc_set_sink) on
** the calling thread that keeps the lines the library writes.  A failed
** call's message and code are the library's record of the thread's last
** failure (kvc_last_error, kvc_last_error_code), which the CouplingError
** carries; with verbose the lines are written to sys.stdout and sys.stderr
** afterwards, without it they are dropped.  So a quiet coupling prints nothing, and an
** error is reported once, by the exception.
**
** Waiting for the solver happens here, not inside the library: the socket
** is polled in slices of 100 ms with the GIL released, and between slices
** (or at once, when a signal cuts a slice short) the GIL is taken and
** pending signals are run, so Ctrl-C raises KeyboardInterrupt.  Only once
** the first byte of a message is there does the library's blocking receive
** run, so an interrupt never cuts a message and the coupling stays in step.
** Inside the library's transfers (the negotiation's answer, the rest of a
** motion, loads the solver does not take) Ctrl-C shuts the connection down
** (interrupt.h): KeyboardInterrupt is raised at once, and the run has ended.
**
** The order of the calls is kept by a CallOrder (call_order.h): a motion,
** its answer, the next motion; a call out of order is refused before
** anything is sent or awaited.  Keep-alive is turned on right after the
** connection, before the negotiation, so that no wait for the solver is
** without it (unless the caller turned it off).
**
** Error model: failures of the coupling throw CouplingFailure (Python's
** korvo.CouplingError, an OSError, with the socket layer's code); a call
** out of order throws CallOrderFailure (korvo.CallOrderError, a
** RuntimeError); misuse from another thread throws std::runtime_error
** (RuntimeError); a pending exception of a signal handler is thrown as
** py::error_already_set.
*/
#ifndef KORVO_PY_COUPLING_H
#define KORVO_PY_COUPLING_H

#include "coupling_core.h"
#include "interrupt.h"
#include "kvc.h"

#include <pybind11/pybind11.h>

#include <cerrno>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace korvo_py {

namespace py = pybind11;

/* TCP keep-alive on the connection: off, the library's settings (0 for
** each value), or the caller's own, in whole seconds. */
struct KeepAlive {
    bool on = true;      /* turn it on at all */
    bool chosen = false; /* the values are the caller's, not the defaults */
    int idle = 0;        /* silence before the first probe */
    int interval = 0;    /* between probes */
    int count = 0;       /* unanswered probes that end the connection */
};

/* The keyword keepalive: True, False or (idle, interval, count), a tuple
** or a list of whole numbers from 1 up to what Linux takes (32767 s,
** 32767 s, 127 probes).  TypeError for another type, ValueError for a value
** out of range, each naming keepalive and the part; checked before the
** coupling connects. */
KeepAlive keepalive_from(py::handle value);

/* A zero-filled record that is destroyed with its owner (destroy undoes
** only what the set-up did, so a record that never connected is safe). */
template <class R>
struct Held {
    R rec;               /* the coupling record */
    int (*destroy)(R *); /* kvc_nodal_destroy or kvc_modal_destroy */

    explicit Held(int (*d)(R *)) : rec(), destroy(d) { rec.kvc.sock = INVALID_SOCKET; }
    ~Held() { destroy(&rec); }
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;
};

/* The lines the library wrote during one call, in order. */
class Lines {
public:
    /* The sink given to kvc_set_sink; ctx is a Lines.  Never throws. */
    static void take(void *ctx, int stream, const char *text) noexcept;
    void clear() { lines_.clear(); }
    bool empty() const { return lines_.empty(); }
    /* The last line without its line end ("" when there is none). */
    std::string last() const;
    /* Writes the lines to sys.stdout / sys.stderr; needs the GIL. */
    void write_out() const;

private:
    std::vector<std::pair<int, std::string>> lines_; /* (stream, text) */
};

/* This thread's sink (kvc_set_sink) into lines for one call, removed
** however the call ends. */
class SinkScope {
public:
    explicit SinkScope(Lines &l) { kvc_set_sink(&Lines::take, &l); }
    ~SinkScope() { kvc_set_sink(nullptr, nullptr); }
    SinkScope(const SinkScope &) = delete;
    SinkScope &operator=(const SinkScope &) = delete;
};

/*
** The connection of one coupling, whatever its layout, and its run
** (CouplingCore); the derived class lays the record out and makes the
** views.  Used from one Python thread at a time: a second thread that
** calls while a call runs without the GIL gets RuntimeError.
*/
class CouplingBase : public CouplingCore<CouplingBase> {
public:
    CouplingBase(bool verbose, bool data_and_next, const KeepAlive &keepalive);

protected:
    /* Takes the connection record, inside the derived class's record, and
    ** sets its options; before any other call. */
    void attach(kvc_t *kvc);
    /*
    ** Connects as kvc_inet_init does, retrying a refused connect every
    ** 100 ms for timeout seconds (negative or infinite: without limit, 0:
    ** once; a fraction counts), but between attempts with the GIL released
    ** and signals checked, then sets keep-alive.  Throws CouplingFailure
    ** with the library's message of the last attempt, or of a keep-alive
    ** value the system refused.
    */
    void connect(const std::string &host, int port, double timeout);
    /* Runs the negotiation call; on a refusal (ES_ABORT) throws
    ** CouplingFailure "the solver refused: <asked>", on any other failure
    ** the library's message. */
    template <class F>
    void negotiate(F call, const std::string &asked)
    {
        if (run([&] { return transfer(call); }, true) == 0)
            return;
        if (kvc_->cmd == ES_ABORT)
            throw CouplingFailure("the solver refused: " + asked);
        throw CouplingFailure(message(), code_);
    }
    /* Runs a set-up call without the GIL and with the sink; throws
    ** CouplingFailure with its message unless it returns 0. */
    template <class F>
    void must(F call)
    {
        if (run([&] { return transfer(call); }, true) != 0)
            throw CouplingFailure(message(), code_);
    }

private:
    friend class CouplingCore<CouplingBase>;

    /* Marks the coupling busy for one call. */
    class Busy {
    public:
        explicit Busy(CouplingBase &c);
        ~Busy() { c_.busy_ = false; }
        Busy(const Busy &) = delete;
        Busy &operator=(const Busy &) = delete;

    private:
        CouplingBase &c_;
    };

    /* The layer's calls for CouplingCore (see there). */
    Busy hold() { return Busy(*this); }
    void before(bool receiving)
    {
        if (receiving)
            order_.before_receive();
        else
            order_.before_send();
    }
    /* A receive waits for the solver interruptibly, then runs the
    ** library's; one release of the GIL for both (the wait takes it back
    ** only to run signal handlers). */
    template <class F>
    int exchange(F call, bool receiving)
    {
        if (receiving)
            return run(
                [&] {
                    wait_readable();
                    errno = 0;
                    return transfer(call);
                },
                true);
        return run([&] { return transfer(call); }, true);
    }
    bool orderly_end(int) const { return kvc_->cmd == ES_ABORT; }
    /* After a failed exchange: the run cannot go on; throws its message. */
    [[noreturn]] void fail(bool receiving);
    void close_connection();
    const kvc_t *connection() const { return kvc_; }
    const kvc_t *commands() const { return kvc_; }

    /* Runs call without the GIL and with the sink; returns its result.  The
    ** lines are written out afterwards when verbose and write_out. */
    template <class F>
    int run(F call, bool write_out)
    {
        lines_.clear();
        error_.clear();
        code_ = 0;
        cut_armed_ = ctrl_c_raises_here();
        interrupted_ = false;
        int rc;
        {
            py::gil_scoped_release nogil;
            SinkScope sink(lines_);
            errno = 0;
            rc = call();
            if (rc != 0) {
                error_ = kvc_last_error();
                code_ = kvc_last_error_code();
            }
        }
        if (interrupted_)
            fail_interrupted();
        if (verbose_ && write_out)
            lines_.write_out();
        return rc;
    }
    /* Runs a transfer of the library (inside run, without the GIL) so that
    ** Ctrl-C cuts it short (interrupt.h). */
    template <class F>
    int transfer(F call)
    {
        const Cut cut(static_cast<int>(kvc_->sock), cut_armed_);
        const int rc = call();
        interrupted_ = cut.cut();
        return rc;
    }
    /* After Ctrl-C cut a transfer: the run has ended; raises what Python's
    ** handler made pending (KeyboardInterrupt). */
    [[noreturn]] void fail_interrupted();
    /* Sets keep-alive on the fresh connection as keepalive_ says. */
    void set_keepalive();
    /* Waits until the solver's next message begins (or it closed), in
    ** slices, running pending signal handlers between them with the GIL
    ** taken back; called without the GIL. */
    void wait_readable();
    /* Sleeps ms milliseconds in the same way. */
    void pause(int ms);
    /* The failed call's message (kvc_last_error). */
    std::string message() const;

    kvc_t *kvc_ = nullptr;     /* the connection record, inside the derived class's record */
    KeepAlive keepalive_;      /* the probes to set once connected */
    bool busy_ = false;        /* a call runs without the GIL */
    Lines lines_;              /* the library's lines of the last call */
    std::string error_;        /* the library's message of the last failed call */
    int code_ = 0;             /* socket layer's code of the last failed call */
    bool cut_armed_ = false;   /* Ctrl-C may cut the transfers of this call */
    bool interrupted_ = false; /* Ctrl-C cut a transfer of this call */
};

/*
** A coupling over record R (kvc_nodal_t or kvc_modal_t) with the library's
** receive, send and destroy operations for it; the derived class lays the
** record out, connects and makes the views.
*/
template <class R, int (*Get)(R *), int (*Put)(R *, int), int (*Destroy)(R *)>
class CouplingOf : public CouplingBase {
public:
    CouplingOf(bool verbose, bool data_and_next, const KeepAlive &keepalive)
        : CouplingBase(verbose, data_and_next, keepalive), held_(std::make_shared<Held<R>>(Destroy))
    {
        attach(&held_->rec.kvc);
    }

    bool get_motion()
    {
        return receive([this] { return Get(&held_->rec); });
    }
    void put_forces(bool last)
    {
        send([this, last] { return Put(&held_->rec, last ? 1 : 0); }, last);
    }
    unsigned flags() const { return held_->rec.kvcr.flags; }

    py::object ref; /* RefNode or None */

protected:
    R *rec() { return &held_->rec; }
    const R *rec() const { return &held_->rec; }

    std::shared_ptr<Held<R>> held_; /* the record, shared with the views */
    py::object base_;               /* the views' owner capsule */
};

} // namespace korvo_py

#endif
