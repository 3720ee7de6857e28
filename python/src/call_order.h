/*
** call_order.h: the order of the calls of one coupling run, kept on the
** external code's side, and the step and iteration it has reached.
**
** The protocol has no framing: after the negotiation the solver sends one
** motion, the external code answers it with one load message, and so on
** until the solver ends the run.  A second load message for one motion, or
** loads before any motion, would shift every later message by one (the
** solver takes the extra loads as the answer to its next motion, and the
** last step's loads never reach it), and a second receive without an answer
** between waits for a solver that waits too.  Nothing on the wire can tell
** these apart afterwards, so every call is checked here before anything is
** sent or awaited: a call out of order is refused with a message that names
** the call and what was expected, and the state stays as it was, so the
** right call still works.
**
** The piece knows nothing of sockets, records or Python: a layer that
** couples (the Python couplings, a partitioned layer) asks before_receive()
** or before_send() first, and reports what then happened with received() or
** sent().  Step and iteration count from 0: during the answer to a motion
** they name that motion; after the answer, the motion expected next (the
** next iteration, or the next step's first after a step end).
*/
#ifndef KORVO_PY_CALL_ORDER_H
#define KORVO_PY_CALL_ORDER_H

#include <stdexcept>
#include <string>

namespace korvo_py {

/* A call out of order; nothing was sent or awaited. */
class CallOrderFailure : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

class CallOrder {
public:
    /* The names the messages give the two calls ("get_motion", "put_forces"). */
    CallOrder(const char *receive_name, const char *send_name) : receive_(receive_name), send_(send_name) {}

    /* Throws CallOrderFailure unless a motion may be awaited now. */
    void before_receive() const
    {
        if (state_ == State::answer_due)
            throw CallOrderFailure(receive_ + ": the motion received last has not been answered (call " + send_ +
                                   " first)");
    }
    /* Throws CallOrderFailure unless loads may be sent now; what names the
    ** call in the message (a variant of the send, say). */
    void before_send(const char *what = nullptr) const
    {
        const std::string call = what != nullptr ? what : send_;
        if (state_ == State::first_motion_due)
            throw CallOrderFailure(call + ": no motion received yet (call " + receive_ + " first)");
        if (state_ == State::motion_due)
            throw CallOrderFailure(call + ": no motion received since the last " + send_);
    }
    /* A motion came: it is to be answered. */
    void received() { state_ = State::answer_due; }
    /* The answer went out; step_end when it ended the time step. */
    void sent(bool step_end)
    {
        state_ = State::motion_due;
        if (step_end) {
            ++step_;
            iteration_ = 0;
        } else {
            ++iteration_;
        }
    }

    /* The time step and the iteration within it, from 0 (see above). */
    unsigned long long step() const { return step_; }
    unsigned long long iteration() const { return iteration_; }
    /* Whether a motion is waiting for its answer. */
    bool answer_due() const { return state_ == State::answer_due; }

private:
    enum class State { first_motion_due, answer_due, motion_due };

    std::string receive_;                   /* the receiving call's name */
    std::string send_;                      /* the sending call's name */
    State state_ = State::first_motion_due; /* what the next call must be */
    unsigned long long step_ = 0;           /* time steps ended so far */
    unsigned long long iteration_ = 0;      /* answers sent in this step */
};

} // namespace korvo_py

#endif
