/*
** interrupt.h: Ctrl-C inside a blocking call of the coupling library.
**
** The library repeats a transfer that a signal interrupted, so a call
** blocked in the middle of a message (the negotiation's answer, the rest
** of a motion, loads the solver does not read) would sit out a Ctrl-C
** until the solver moved.  While a Cut lives, a SIGINT runs Python's own
** handler (which makes KeyboardInterrupt pending) and then shuts the
** connection down, so that the blocked transfer returns at once.  The
** connection is then lost: a message was cut, and the run cannot go on in
** step.  So a Cut is armed only where Ctrl-C would raise KeyboardInterrupt
** anyway (the main thread, Python's default SIGINT handler), and only
** around the library's transfers, never around the waits that run the
** signal handlers themselves (coupling.cpp), which keep the run in step.
**
** One Cut at a time in the process: the calls of a coupling are made from
** the main thread, one at a time.
*/
#ifndef KORVO_PY_INTERRUPT_H
#define KORVO_PY_INTERRUPT_H

namespace korvo_py {

/* Whether a Cut made now would be armed: the calling thread is Python's
** main thread and SIGINT's handler is signal.default_int_handler.  Needs the
** GIL. */
bool ctrl_c_raises_here();

/* While it lives (armed), a SIGINT shuts socket fd down after Python's own
** handler ran; cut() tells whether one did.  Needs no GIL. */
class Cut {
public:
    Cut(int fd, bool armed);
    ~Cut();
    Cut(const Cut &) = delete;
    Cut &operator=(const Cut &) = delete;
    bool cut() const;

private:
    bool armed_; /* the handler is in place */
};

} // namespace korvo_py

#endif
