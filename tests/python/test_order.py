"""The order of the calls: a motion, its answer, the next motion.  A
put_forces without a motion to answer, or a second get_motion before the
answer, is refused with CallOrderError before anything is sent or awaited,
and the coupling takes the right call afterwards: the solver's record is
the one of a run without the wrong calls, every load where it belongs.
Without the check the extra loads shift every later message by one (the
solver takes them as its next answer) and the second get_motion waits for
a solver that waits too."""

import numpy as np
import pytest

import korvo

FIRST = "put_forces: no motion received yet (call get_motion first)"
AGAIN = "put_forces: no motion received since the last put_forces"
UNANSWERED = "get_motion: the motion received last has not been answered (call put_forces first)"

STEPS = 2
ITERS_PER_STEP = 2

# (kind, korvosim's options, the coupling, its load view and record item)
COUPLINGS = {
    "nodal": (["--nodes", 2, "--refnode"], lambda p: korvo.Nodal("127.0.0.1", p, 2, refnode=True, timeout=10),
              "f", "node_f"),
    "modal": (["--modes", 3], lambda p: korvo.Modal("127.0.0.1", p, 3, timeout=10), "p", "mode_p"),
}


def refused(call, message):
    with pytest.raises(korvo.CallOrderError) as e:
        call()
    assert str(e.value) == message


@pytest.mark.parametrize("kind", COUPLINGS.values(), ids=COUPLINGS.keys())
def test_calls_out_of_order_are_refused_and_the_run_stays_in_step(sim, kind):
    options, make, load, item = kind
    s = sim(*options, "--steps", STEPS)
    sent = []
    with make(s.port) as c:
        view = getattr(c, load)
        view[:] = -1.0  # what an early put_forces would have sent
        refused(lambda: c.put_forces(), FIRST)
        refused(lambda: c.put_forces(last=True), FIRST)
        message = 0
        while c.get_motion():
            refused(c.get_motion, UNANSWERED)
            assert (c.step, c.iteration) == divmod(message, ITERS_PER_STEP)
            view[:] = np.arange(view.size, dtype=float).reshape(view.shape) + 100.0 * message
            sent.append(view.copy())
            message += 1
            last = message % ITERS_PER_STEP == 0
            c.put_forces(last=last)
            refused(lambda: c.put_forces(last=last), AGAIN)
            view[:] = -2.0  # the loads of a second put_forces, never sent
        assert c.command == korvo.Command.ABORT
    rc, rec = s.finish()
    assert rc == 0 and rec.end == "done", s.stderr()
    assert len(rec) == len(sent) == STEPS * ITERS_PER_STEP
    assert rec.commands == ["REGULAR_DATA", "REGULAR_DATA_AND_GOTO_NEXT_STEP"] * STEPS
    assert rec.steps.tolist() == [0, 0, 1, 1] and rec.iterations.tolist() == [0, 1, 0, 1]
    for m, values in enumerate(sent):
        np.testing.assert_array_equal(rec[item][m], values, err_msg="message %d" % m)


def test_refusal_is_no_coupling_error_and_comes_before_the_end_of_the_run(sim):
    s = sim("--nodes", 1, "--steps", 1)
    with korvo.Nodal("127.0.0.1", s.port, 1) as c:
        with pytest.raises(korvo.CallOrderError) as e:
            c.put_forces()
        assert isinstance(e.value, RuntimeError) and not isinstance(e.value, korvo.CouplingError)
        assert c.get_motion()
        c.put_forces(last=True)
        assert c.get_motion() is False
        # Once the run has ended, that is what every call hears.
        for call in (c.get_motion, c.put_forces):
            with pytest.raises(korvo.CouplingError, match="^the run has ended"):
                call()
    assert s.finish()[0] == 0


def test_solver_s_step_end_is_answered_like_any_motion(hand_solver):
    """ES_GOTO_NEXT_STEP from the solver brings no kinematics, yet it wants
    its answer as every motion does: put_forces goes, a second get_motion
    does not."""
    c = korvo.Modal("127.0.0.1", hand_solver.port, 0, refnode=True, timeout=10)
    try:
        hand_solver.send(bytes([korvo.ES_GOTO_NEXT_STEP]))
        assert c.get_motion() and c.command == korvo.Command.GOTO_NEXT_STEP
        refused(c.get_motion, UNANSWERED)
        c.put_forces(last=True)
        assert (c.step, c.iteration) == (1, 0)
        hand_solver.conn.settimeout(10)
        got = b""
        while len(got) < 49:  # the command and the reference node's 48 bytes of loads
            piece = hand_solver.conn.recv(49 - len(got))
            assert piece, "the coupling closed"
            got += piece
        assert got[0] == korvo.ES_REGULAR_DATA_AND_GOTO_NEXT_STEP
    finally:
        c.close()
