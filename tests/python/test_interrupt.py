"""Waiting for the solver: the GIL is released while a call waits, Ctrl-C
(SIGINT) raises KeyboardInterrupt at once, and an interrupted coupling is
still in step (the wait took no byte of the solver's message) and can go on
or be closed.  The interrupted program is a child Python process; the
solver is played by hand, so it can stay silent for as long as a case
needs."""

import os
import signal
import socket
import textwrap
import threading
import time

import pytest

import korvo
from conftest import WAIT, run_python, unused_port

# Interrupts land within milliseconds; the bound is generous for a loaded
# machine and still far below the test's time-out.
PROMPT = 1.0

CHILD_GET_MOTION = textwrap.dedent("""\
    import sys, time, korvo
    c = korvo.Nodal("127.0.0.1", int(sys.argv[1]), 1, rot="none", timeout=0)
    print("waiting", flush=True)
    try:
        c.get_motion()
        print("no interrupt", flush=True)
    except KeyboardInterrupt:
        print("interrupted %.6f" % time.monotonic(), flush=True)
    print("again", c.get_motion(), c.command, flush=True)
    c.close()
    print("closed", c.closed, flush=True)
""")

CHILD_CONNECT = textwrap.dedent("""\
    import sys, time, korvo
    print("connecting", flush=True)
    try:
        korvo.Modal("127.0.0.1", int(sys.argv[1]), 2, timeout=-1)
    except KeyboardInterrupt:
        print("interrupted %.6f" % time.monotonic(), flush=True)
""")


def interrupt(child, ready):
    """Waits for the child's line ready, lets it block, sends SIGINT; returns
    the seconds from the signal to its KeyboardInterrupt."""
    assert child.stdout.readline() == ready + "\n", child.stderr.read()
    time.sleep(0.3)  # well inside the blocking call by now
    t0 = time.monotonic()
    os.kill(child.pid, signal.SIGINT)
    line = child.stdout.readline()
    assert line.startswith("interrupted "), line + child.stderr.read()
    return float(line.split()[1]) - t0


def test_ctrl_c_while_waiting_for_motion_raises_keyboard_interrupt_and_the_run_goes_on(hand_solver, tmp_path):
    script = tmp_path / "child.py"
    script.write_text(CHILD_GET_MOTION)
    child = run_python(str(script), hand_solver.port)
    try:
        assert interrupt(child, "waiting") < PROMPT
        # Nothing of the stream was taken: the next command still arrives whole.
        hand_solver.send(bytes([korvo.ES_ABORT]))
        assert child.stdout.readline() == "again False %d\n" % korvo.ES_ABORT
        assert child.stdout.readline() == "closed True\n"
        assert child.wait(WAIT) == 0, child.stderr.read()
    finally:
        child.kill()
        child.wait()


def interrupt_connect(tmp_path, port):
    """Runs CHILD_CONNECT against port and interrupts it while it connects."""
    script = tmp_path / "child.py"
    script.write_text(CHILD_CONNECT)
    child = run_python(str(script), port)
    try:
        assert interrupt(child, "connecting") < PROMPT
        assert child.wait(WAIT) == 0, child.stderr.read()
    finally:
        child.kill()
        child.wait()


def test_ctrl_c_while_retrying_a_refused_connect_raises_keyboard_interrupt(tmp_path):
    interrupt_connect(tmp_path, unused_port())


def test_ctrl_c_inside_a_connect_that_blocks_raises_keyboard_interrupt(tmp_path):
    # A listener whose accept queue is full drops the child's SYN, so its
    # connect call itself blocks and the signal breaks into it (EINTR),
    # rather than into a pause between attempts.
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(0)
    port = listener.getsockname()[1]
    queued = []
    for _ in range(4):
        s = socket.socket()
        s.setblocking(False)
        try:
            s.connect(("127.0.0.1", port))
        except BlockingIOError:
            pass
        queued.append(s)
    try:
        interrupt_connect(tmp_path, port)
    finally:
        for s in queued:
            s.close()
        listener.close()


def test_other_threads_run_while_a_call_waits_and_may_not_use_the_coupling(hand_solver):
    c = korvo.Nodal("127.0.0.1", hand_solver.port, 1, rot="none", timeout=0)
    seen = {}

    def other():
        time.sleep(0.2)  # the main thread is waiting in get_motion by now
        for name, call in (("get_motion", c.get_motion), ("close", c.close)):
            try:
                call()
            except RuntimeError as e:
                seen[name] = str(e)
        hand_solver.send(bytes([korvo.ES_GOTO_NEXT_STEP]))

    t = threading.Thread(target=other)
    t.start()
    assert c.get_motion() is True
    t.join(WAIT)
    assert c.command == korvo.ES_GOTO_NEXT_STEP
    assert seen == {"get_motion": "the coupling is in use by another thread",
                    "close": "the coupling is in use by another thread"}
    assert not c.closed
    c.close()


# A call blocked inside a transfer: Ctrl-C cuts the connection (a message
# is cut, the run cannot go on in step) and raises KeyboardInterrupt alone,
# at once, however long the solver stays silent.
CHILD_NEGOTIATION = textwrap.dedent("""\
    import sys, time, korvo
    print("negotiating", flush=True)
    try:
        korvo.Nodal("127.0.0.1", int(sys.argv[1]), 2, rot="none", timeout=0)
        print("no interrupt", flush=True)
    except KeyboardInterrupt:
        print("interrupted %.6f" % time.monotonic(), flush=True)
""")

# Loads of 4 million modes (32 MB), far beyond what the sockets buffer.
CHILD_SEND = textwrap.dedent("""\
    import sys, time, korvo
    c = korvo.Modal("127.0.0.1", int(sys.argv[1]), 4000000, timeout=0)
    assert c.get_motion()
    print("sending", flush=True)
    try:
        c.put_forces()
        print("no interrupt", flush=True)
    except KeyboardInterrupt:
        print("interrupted %.6f" % time.monotonic(), flush=True)
    try:
        c.get_motion()
    except korvo.CouplingError as e:
        print("after:", e, flush=True)
    print("fileno", c.fileno(), flush=True)
""")


def test_ctrl_c_while_the_solver_does_not_answer_the_negotiation_raises_keyboard_interrupt(tmp_path):
    listener = socket.socket()     # takes the connection and the request, never answers
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    script = tmp_path / "child.py"
    script.write_text(CHILD_NEGOTIATION)
    child = run_python(str(script), listener.getsockname()[1])
    try:
        assert interrupt(child, "negotiating") < PROMPT
        assert child.wait(WAIT) == 0
        assert "CouplingError" not in child.stderr.read()
    finally:
        child.kill()
        child.wait()
        listener.close()


def test_ctrl_c_while_the_solver_does_not_take_the_loads_raises_keyboard_interrupt_and_ends_the_run(
        hand_solver, tmp_path):
    script = tmp_path / "child.py"
    script.write_text(CHILD_SEND)
    child = run_python(str(script), hand_solver.port)
    try:
        hand_solver.send(bytes([korvo.ES_REGULAR_DATA]) + bytes(16 * 4000000))
        assert interrupt(child, "sending") < PROMPT
        assert child.stdout.readline().startswith("after: the run has ended: interrupted (Ctrl-C) in the middle")
        assert child.stdout.readline() == "fileno -1\n"
        assert child.wait(WAIT) == 0, child.stderr.read()
        assert "CouplingError" not in child.stderr.read()
    finally:
        child.kill()
        child.wait()
