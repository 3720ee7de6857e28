/*
** coupling_core.h: the run of a coupling as both extensions keep it, one
** template over the layer's calls: korvo.Nodal and korvo.Modal over the
** client library (coupling.h), korvo.mpi's over the partitioned layer
** (mpi_coupling.h).
**
** A coupling is open, ended (the solver's orderly end, or a failure after
** which the byte stream is out of step) or closed.  An exchange is refused
** unless the run is open; a receive that succeeds moves the call order on,
** the solver's orderly end ends the run, any other failure is the layer's
** to report (and ends the run, or, a call out of order, refuses it).  The
** call order itself (call_order.h) is the serial coupling's to check before
** an exchange; the partitioned layer checks it itself, alike on every rank.
**
** The layer is the derived class (Layer), which provides, for this class
** alone (a friend):
**   hold()                  a guard for the time of one exchange
**   before(receiving)       the checks before an exchange
**   exchange(call, receiving)
**                           runs the library's receive or send; its result
**   orderly_end(rc)         whether a failed receive was the solver's end
**   fail(receiving)         after any other failure; does not return
**   close_connection()      closes the connection (close() calls it first)
**   connection()            the record whose socket fileno() shows, or null
**   commands()              the record whose command command() shows
** Error model: CouplingFailure (korvo.CouplingError) for an exchange on a
** closed coupling or after the run's end; the layer's own for the rest.
*/
#ifndef KORVO_PY_COUPLING_CORE_H
#define KORVO_PY_COUPLING_CORE_H

#include "call_order.h"
#include "kvc.h"

#include <stdexcept>
#include <string>

namespace korvo_py {

/* A failure of the coupling, with the library's message and the socket
** layer's error code (a Winsock code, 10061 for a refused connection), 0
** when the failure had none (a refusal, a short block, a bad command). */
class CouplingFailure : public std::runtime_error {
public:
    explicit CouplingFailure(const std::string &msg, int code = 0) : std::runtime_error(msg), code_(code) {}
    int code() const { return code_; }

private:
    int code_; /* Winsock code, or 0 */
};

template <class Layer>
class CouplingCore {
public:
    CouplingCore(const CouplingCore &) = delete;
    CouplingCore &operator=(const CouplingCore &) = delete;

    /* The command last received or sent. */
    int command() const { return layer().commands()->cmd; }
    bool closed() const { return state_ == State::closed; }
    /* Closes the connection; the views stay readable.  Idempotent. */
    void close()
    {
        layer().close_connection();
        state_ = State::closed;
    }
    /* The socket's descriptor; -1 once closed, or where there is none. */
    long long fileno() const
    {
        const kvc_t *k = layer().connection();
        if (state_ == State::closed || k == nullptr || k->sock == INVALID_SOCKET)
            return -1;
        return static_cast<long long>(k->sock);
    }
    unsigned long long step() const { return order_.step(); }
    unsigned long long iteration() const { return order_.iteration(); }
    bool data_and_next() const { return data_and_next_; }

protected:
    CouplingCore(bool verbose, bool data_and_next) : verbose_(verbose), data_and_next_(data_and_next) {}
    ~CouplingCore() = default;

    /* "host:port<where> step=S iteration=I", and the run's end if it has
    ** one: the part of the repr that every coupling shares. */
    std::string repr_state(const std::string &where = "") const
    {
        std::string s = address_ + where + " step=" + std::to_string(step()) +
                        " iteration=" + std::to_string(iteration());
        if (state_ == State::closed)
            s += " closed";
        else if (state_ == State::ended)
            s += " ended";
        return s;
    }
    /* One receive: true when a command came, false at the solver's orderly
    ** end (the run has then ended); throws what the layer's fail throws. */
    template <class F>
    bool receive(F get)
    {
        [[maybe_unused]] const auto held = layer().hold();
        check_open();
        layer().before(true);
        const int rc = layer().exchange(get, true);
        if (rc == 0) {
            order_.received();
            return true;
        }
        if (layer().orderly_end(rc)) {
            end_run("the solver ended the run (ABORT)");
            return false;
        }
        layer().fail(true);
    }
    /* One send, step_end when it ends the time step; throws as receive. */
    template <class F>
    void send(F put, bool step_end)
    {
        [[maybe_unused]] const auto held = layer().hold();
        check_open();
        layer().before(false);
        if (layer().exchange(put, false) != 0)
            layer().fail(false);
        order_.sent(step_end);
    }
    /* Refuses an exchange on a closed coupling or after the run's end. */
    void check_open() const
    {
        if (state_ == State::closed)
            throw CouplingFailure("the coupling is closed");
        if (state_ == State::ended)
            throw CouplingFailure("the run has ended: " + why_);
    }
    /* Records why the run ended. */
    void end_run(const std::string &why)
    {
        state_ = State::ended;
        why_ = why;
    }

    enum class State { open, ended, closed };

    bool verbose_;                                /* write the library's lines out */
    bool data_and_next_;                          /* the last loads of a step go with their data */
    State state_ = State::open;                   /* open, ended (orderly or by a failure) or closed */
    std::string why_;                             /* why the run ended */
    std::string address_;                         /* host:port, for repr */
    CallOrder order_{"get_motion", "put_forces"}; /* where the run stands */

private:
    Layer &layer() { return static_cast<Layer &>(*this); }
    const Layer &layer() const { return static_cast<const Layer &>(*this); }
};

} // namespace korvo_py

#endif
