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
** call's last line is its message, which the CouplingError carries; with
** verbose the lines are written to sys.stdout and sys.stderr afterwards,
** without it they are dropped.  So a quiet coupling prints nothing, and an
** error is reported once, by the exception.
**
** Waiting for the solver happens here, not inside the library: the socket
** is polled in slices of 100 ms with the GIL released, and between slices
** (or at once, when a signal cuts a slice short) the GIL is taken and
** pending signals are run, so Ctrl-C raises KeyboardInterrupt.  Only once
** the first byte of a message is there does the library's blocking receive
** run, so an interrupt never cuts a message and the coupling stays in step.
**
** Error model: failures of the coupling throw CouplingFailure (Python's
** korvo.CouplingError, an OSError); misuse from another thread throws
** std::runtime_error (RuntimeError); a pending exception of a signal
** handler is thrown as py::error_already_set.
*/
#ifndef KORVO_PY_COUPLING_H
#define KORVO_PY_COUPLING_H

#include "kvc.h"

#include <pybind11/pybind11.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace korvo_py {

namespace py = pybind11;

/* A failure of the coupling, with the library's message. */
class CouplingFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/* A zero-filled record that is destroyed with its owner (destroy undoes
** only what the set-up did, so a record that never connected is safe). */
template <class R> struct Held {
    R rec;                      /* the coupling record */
    int (*destroy)(R *);        /* kvc_nodal_destroy or kvc_modal_destroy */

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
    /* The last line without its line end ("" when there is none). */
    std::string last() const;
    /* Writes the lines to sys.stdout / sys.stderr; needs the GIL. */
    void write_out() const;

private:
    std::vector<std::pair<int, std::string>> lines_;  /* (stream, text) */
};

/*
** The connection and run state of one coupling, whatever its layout; the
** derived class lays the record out and makes the views.  Used from one
** Python thread at a time: a second thread that calls while a call runs
** without the GIL gets RuntimeError.
*/
class CouplingBase {
public:
    CouplingBase(bool verbose, bool data_and_next);
    CouplingBase(const CouplingBase &) = delete;
    CouplingBase &operator=(const CouplingBase &) = delete;

    /* The command last received or sent. */
    int command() const { return kvc_->cmd; }
    bool closed() const { return state_ == State::closed; }
    /* Closes the connection; the views stay readable.  Idempotent. */
    void close();

protected:
    /* Takes the connection record, inside the derived class's record, and
    ** sets its options; before any other call. */
    void attach(kvc_t *kvc);
    /*
    ** Connects as kvc_inet_init does, retrying a refused connect every
    ** 100 ms for timeout seconds (negative: without limit, 0: once), but
    ** between attempts with the GIL released and signals checked.  Throws
    ** CouplingFailure with the library's message of the last attempt.
    */
    void connect(const std::string &host, int port, int timeout);
    /* Runs a set-up call without the GIL and with the sink; throws
    ** CouplingFailure with its message unless it returns 0. */
    template <class F> void must(F call)
    {
        if (run(call, true) != 0)
            throw CouplingFailure(message());
    }
    /* One receive: waits for the solver interruptibly, then runs get (the
    ** library's get_motion).  True when a command came, false on ES_ABORT
    ** (the run has ended); throws CouplingFailure on a failure, after which
    ** the run has ended too. */
    template <class F> bool receive(F get)
    {
        Busy busy(*this);
        check_open();
        /* One release of the GIL for the wait and the receive: the wait
        ** takes it back only to run signal handlers. */
        if (run([&] { wait_readable(); return get(); }, true) == 0)
            return true;
        if (kvc_->cmd == ES_ABORT) {
            end_run("the solver ended the run (ABORT)");
            return false;
        }
        fail_exchange();
    }
    /* One send: runs put (the library's put_forces); throws CouplingFailure
    ** on a failure, after which the run has ended. */
    template <class F> void send(F put)
    {
        Busy busy(*this);
        check_open();
        if (run(put, true) != 0)
            fail_exchange();
    }

private:
    /* Runs call without the GIL and with the sink; returns its result.  The
    ** lines are written out afterwards when verbose and write_out. */
    template <class F> int run(F call, bool write_out)
    {
        lines_.clear();
        int rc;
        {
            py::gil_scoped_release nogil;
            SinkScope sink(lines_);
            rc = call();
        }
        if (verbose_ && write_out)
            lines_.write_out();
        return rc;
    }
    /* Refuses an exchange unless the run is open. */
    void check_open() const;
    /* Waits until the solver's next message begins (or it closed), in
    ** slices, running pending signal handlers between them with the GIL
    ** taken back; called without the GIL. */
    void wait_readable();
    /* Sleeps ms milliseconds in the same way. */
    void pause(int ms);
    /* Records why the run ended. */
    void end_run(const std::string &why);
    /* After a failed exchange: the run cannot go on; throws its message. */
    [[noreturn]] void fail_exchange();
    /* The failed call's message: its last line. */
    std::string message() const;

    enum class State { open, ended, closed };
    /* The sink on this thread for one call, removed however the call ends. */
    class SinkScope {
    public:
        explicit SinkScope(Lines &l) { kvc_set_sink(&Lines::take, &l); }
        ~SinkScope() { kvc_set_sink(nullptr, nullptr); }
        SinkScope(const SinkScope &) = delete;
        SinkScope &operator=(const SinkScope &) = delete;
    };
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

    kvc_t *kvc_ = nullptr;      /* the connection record, inside the derived class's record */
    bool verbose_;              /* write the library's lines out */
    bool data_and_next_;        /* the last loads of a step go with their data */
    bool busy_ = false;         /* a call runs without the GIL */
    State state_ = State::open; /* open, ended (ABORT or failure) or closed */
    std::string why_;           /* why the run ended */
    Lines lines_;               /* the library's lines of the last call */
};

/*
** A coupling over record R (kvc_nodal_t or kvc_modal_t) with the library's
** receive, send and destroy operations for it; the derived class lays the
** record out, connects and makes the views.
*/
template <class R, int (*Get)(R *), int (*Put)(R *, int), int (*Destroy)(R *)>
class CouplingOf : public CouplingBase {
public:
    CouplingOf(bool verbose, bool data_and_next)
        : CouplingBase(verbose, data_and_next), held_(std::make_shared<Held<R>>(Destroy))
    {
        attach(&held_->rec.kvc);
    }

    bool get_motion()
    {
        return receive([this] { return Get(&held_->rec); });
    }
    void put_forces(bool last)
    {
        send([this, last] { return Put(&held_->rec, last ? 1 : 0); });
    }
    unsigned flags() const { return held_->rec.kvcr.flags; }

    py::object ref;             /* RefNode or None */

protected:
    R *rec() { return &held_->rec; }
    const R *rec() const { return &held_->rec; }

    std::shared_ptr<Held<R>> held_;  /* the record, shared with the views */
    py::object base_;                /* the views' owner capsule */
};

} // namespace korvo_py

#endif
