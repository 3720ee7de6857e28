"""Refusals and failures: each raises korvo.CouplingError (an OSError) whose
text is the coupling library's one-line message; bad arguments raise
ValueError (TypeError for one of another type) before anything is sent; a run that failed or ended, or a
closed coupling, refuses to go on.  A quiet coupling prints nothing; a
verbose one shows the library's lines."""

import re
import time

import numpy as np
import pytest

import korvo
from conftest import unused_port


def test_coupling_error_is_an_os_error_of_the_package():
    assert issubclass(korvo.CouplingError, OSError)
    assert korvo.CouplingError.__module__ == "korvo"


# (case, how korvosim runs or None for no solver, the constructor, the
# message, the socket layer's code)
SET_UP_FAILURES = {
    "refused connection, one attempt": (
        None, lambda port: korvo.Nodal("127.0.0.1", port, 2, timeout=0),
        "unable to connect to peer (10061: Connection refused)", 10061),
    "no node and no reference node": (
        None, lambda port: korvo.Nodal("127.0.0.1", port, 0),
        "need at least 1 node or reference node data", None),
    "no mode and no reference node": (
        None, lambda port: korvo.Modal("127.0.0.1", port, 0),
        "need at least 1 mode or reference node data", None),
    "reference node without an orientation": (
        None, lambda port: korvo.Nodal("127.0.0.1", port, 2, refnode=True, rot="none"),
        "rotation must be defined for reference node", None),
    "host that does not resolve": (
        None, lambda port: korvo.Nodal("no-such-solver.invalid", port, 2, timeout=0),
        "unable to create socket", 11001),     # the library's code: host not found
    "solver refuses the negotiation": (
        ["--nodes", 2, "--refuse"], lambda port: korvo.Nodal("127.0.0.1", port, 2),
        "the solver refused: 2 nodes, orientation matrix (flag word 0x202)", None),
    "solver offers another orientation": (
        ["--nodes", 2, "--rot", "theta"], lambda port: korvo.Nodal("127.0.0.1", port, 2, rot="mat"),
        "the solver refused: 2 nodes, orientation matrix (flag word 0x202)", None),
    "solver refuses the largest layout": (
        ["--nodes", 8, "--refuse"],
        lambda port: korvo.Nodal("127.0.0.1", port, 8, refnode=True, labels=True, accels=True),
        "the solver refused: 8 nodes, reference node, orientation matrix, labels, accelerations "
        "(flag word 0x221e)", None),
    "solver refuses a reference node of its own orientation": (
        ["--nodes", 1, "--refuse"],
        lambda port: korvo.Nodal("127.0.0.1", port, 1, refnode=True, rot="none", ref_rot="euler123"),
        "the solver refused: 1 node, reference node with Euler angles 1-2-3, no orientation (flag word 0x4006)",
        None),
    "solver has another mode count": (
        ["--modes", 3], lambda port: korvo.Modal("127.0.0.1", port, 4),
        "the solver refused: 4 modes (flag word 0x1)", None),
    "solver refuses modes and a reference node": (
        ["--modes", 3, "--refuse"], lambda port: korvo.Modal("127.0.0.1", port, 3, refnode=True),
        "the solver refused: 3 modes, reference node with orientation matrix (flag word 0x2005)", None),
}


@pytest.mark.parametrize("case", SET_UP_FAILURES.values(), ids=SET_UP_FAILURES.keys())
def test_set_up_failure_raises_the_library_message(sim, capfd, case):
    options, make, message, code = case
    s = sim(*options) if options else None
    port = s.port if s else unused_port()
    with pytest.raises(korvo.CouplingError) as e:
        make(port)
    assert str(e.value) == message
    assert e.value.code == code
    assert capfd.readouterr() == ("", ""), "a quiet coupling reports by the exception alone"
    if s:
        s.finish()


BAD_ARGUMENTS = {
    "unknown orientation": (lambda p: korvo.Nodal("127.0.0.1", p, 2, rot="quaternion"), "rot must be"),
    "unknown reference orientation": (lambda p: korvo.Nodal("127.0.0.1", p, 2, refnode=True, ref_rot="none"),
                                      "ref_rot must be"),
    "negative node count": (lambda p: korvo.Nodal("127.0.0.1", p, -1), "nodes must be from 0"),
    "mode count beyond 32 bits": (lambda p: korvo.Modal("127.0.0.1", p, 2 ** 32), "modes must be from 0"),
    "port beyond 16 bits": (lambda p: korvo.Nodal("127.0.0.1", 70000, 2), "port must be from 1 to 65535, not 70000"),
    "port 0": (lambda p: korvo.Modal("127.0.0.1", 0, 2), "port must be from 1 to 65535, not 0"),
    "negative port": (lambda p: korvo.Modal("127.0.0.1", -1, 2), "port must be from 1 to 65535, not -1"),
    "timeout that is no number": (lambda p: korvo.Nodal("127.0.0.1", p, 2, timeout=float("nan")),
                                  "timeout must be a number of seconds, not nan"),
    "keep-alive of two values": (lambda p: korvo.Nodal("127.0.0.1", p, 2, keepalive=(1, 2)), "keepalive must be"),
    "keep-alive of 0 seconds": (lambda p: korvo.Modal("127.0.0.1", p, 2, keepalive=(0, 1, 1)),
                                "keepalive's idle must be from 1 to 32767 seconds, not 0"),
}
# Keep-alive values beyond what the system takes: refused before connecting,
# not by the system once connected (which would end the solver's run too).
for name, value, text in [("idle beyond the system's", (32768, 1, 1), "idle must be from 1 to 32767 seconds, not 32768"),
                          ("interval beyond the system's", (1, 40000, 1), "interval must be from 1 to 32767 seconds"),
                          ("count beyond the system's", (1, 1, 128), "count must be from 1 to 127 probes, not 128"),
                          ("count of a thousand", [1, 1, 1000], "count must be from 1 to 127 probes, not 1000"),
                          ("count beyond any integer", (1, 1, 10 ** 30), "count must be from 1 to 127 probes, not 1000"),
                          ("negative interval", (1, -2 ** 70, 1), "interval must be from 1 to 32767 seconds")]:
    BAD_ARGUMENTS["keep-alive " + name] = (lambda p, v=value: korvo.Modal("127.0.0.1", p, 2, keepalive=v),
                                           "keepalive's " + text)
# Values of another type: TypeError, naming the argument.
BAD_TYPES = {
    "keep-alive in fractions": ((1.5, 1, 1), "keepalive's idle must be a whole number of seconds, not float"),
    "keep-alive count as a flag": ((1, 1, True), "keepalive's count must be a whole number of probes, not bool"),
    "keep-alive as a word": ("on", "keepalive must be True, False or (idle, interval, count), not str"),
    "keep-alive as bytes": (b"abc", "keepalive must be True, False or (idle, interval, count), not bytes"),
    "keep-alive as a set": ({1, 2, 3}, "keepalive must be True, False or (idle, interval, count), not set"),
    "keep-alive of None": (None, "keepalive must be True, False or (idle, interval, count), not NoneType"),
}


@pytest.mark.parametrize("case", BAD_ARGUMENTS.values(), ids=BAD_ARGUMENTS.keys())
def test_bad_argument_raises_value_error_before_connecting(hand_solver, case):
    make, text = case
    with pytest.raises(ValueError, match=text):
        make(hand_solver.port)
    assert not hand_solver.ready.wait(0.2), "nothing may connect for a refused argument"


@pytest.mark.parametrize("case", BAD_TYPES.values(), ids=BAD_TYPES.keys())
def test_argument_of_another_type_raises_type_error_before_connecting(hand_solver, case):
    value, text = case
    with pytest.raises(TypeError, match="^" + re.escape(text) + "$"):
        korvo.Nodal("127.0.0.1", hand_solver.port, 2, keepalive=value)
    assert not hand_solver.ready.wait(0.2), "nothing may connect for a refused argument"


def test_the_reference_nodes_label_takes_32_bits_and_says_so(hand_solver):
    with korvo.Nodal("127.0.0.1", hand_solver.port, 1, refnode=True, labels=True, timeout=10) as c:
        for value, error, text in [(-1, ValueError, "d_label must be from 0 to 4294967295 (32 bits, as on the wire), not -1"),
                                   (2 ** 32, ValueError, "not 4294967296"), (2 ** 80, ValueError, "not 1208925819614629174706176"),
                                   (1.0, TypeError, "d_label must be a whole number, not float"),
                                   ("7", TypeError, "d_label must be a whole number, not str")]:
            with pytest.raises(error, match=re.escape(text)):
                c.ref.d_label = value
            assert c.ref.d_label == 0, "the label is unchanged"
        c.ref.d_label = 2 ** 32 - 1
        assert c.ref.d_label == 2 ** 32 - 1


# (case, korvosim's options, the coupling, the message of the failed receive)
EXCHANGE_FAILURES = {
    "nodal block cut short": (["--nodes", 2, "--close-mid-block"], lambda p: korvo.Nodal("127.0.0.1", p, 2),
                              "recv(288) x, theta, xP, omega failed (144)"),
    "modal block cut short": (["--modes", 4, "--close-mid-block"], lambda p: korvo.Modal("127.0.0.1", p, 4),
                              "recv(64) q, qP failed (32)"),
    "invalid command byte": (["--nodes", 2, "--bad-command", 3], lambda p: korvo.Nodal("127.0.0.1", p, 2),
                             "unknown cmd (3) from peer"),
}


@pytest.mark.parametrize("case", EXCHANGE_FAILURES.values(), ids=EXCHANGE_FAILURES.keys())
def test_failed_exchange_raises_the_library_message_and_ends_the_run(sim, capfd, case):
    options, make, message = case
    s = sim(*options, "--fault-step", 1)
    with make(s.port) as c:
        assert c.get_motion()
        c.put_forces(last=True)
        with pytest.raises(korvo.CouplingError) as e:
            c.get_motion()
        assert str(e.value) == message
        assert e.value.code is None, "the solver closed or sent a bad byte: no socket error"
        for again in (c.get_motion, lambda: c.put_forces(False)):
            with pytest.raises(korvo.CouplingError) as e:
                again()
            assert str(e.value) == "the run has ended: " + message
    assert capfd.readouterr() == ("", "")
    s.finish()


def test_after_the_solver_ends_the_run_further_exchange_is_refused(sim):
    s = sim("--nodes", 1, "--steps", 1)
    with korvo.Nodal("127.0.0.1", s.port, 1) as c:
        assert c.get_motion()
        c.put_forces(last=True)
        assert c.get_motion() is False
        assert c.command == korvo.ES_ABORT
        with pytest.raises(korvo.CouplingError, match=r"^the run has ended: the solver ended the run \(ABORT\)$"):
            c.get_motion()
    assert s.finish()[0] == 0


def test_closed_coupling_refuses_exchange_and_its_views_stay_readable(sim):
    s = sim("--modes", 2, "--steps", 1)
    with korvo.Modal("127.0.0.1", s.port, 2) as c:
        assert not c.closed
        assert c.get_motion()
        q = c.q.copy()
        view = c.q
    assert c.closed
    c.close()  # again: nothing happens
    for call in (c.get_motion, lambda: c.put_forces(True)):
        with pytest.raises(korvo.CouplingError, match="^the coupling is closed$"):
            call()
    np.testing.assert_array_equal(view, q)
    del c  # the view keeps the buffer it shows
    np.testing.assert_array_equal(view, q)
    rc, rec = s.finish()
    assert rec.end == "peer-closed"


def test_quiet_run_prints_nothing_and_verbose_run_shows_the_library_lines(sim, capfd):
    for verbose in (False, True):
        s = sim("--nodes", 1, "--steps", 1, "--rot", "none")
        with korvo.Nodal("127.0.0.1", s.port, 1, rot="none", verbose=verbose) as c:
            while c.get_motion():
                c.put_forces(last=True)
        assert s.finish()[0] == 0
        out, err = capfd.readouterr()
        if not verbose:
            assert (out, err) == ("", "")
        else:
            assert out.startswith("Initialising Winsock...\nWinsock initialised\nIn korvo_make_inet_socket_type\n")
            assert "Socket connect succeeded\ncmd to peer: 7 (NEGOTIATION)\ncmd from peer: 8 (OK)\n" in out
            assert out.endswith("cmd to peer: 6 (REGULAR_DATA_AND_GOTO_NEXT_STEP)\nSending node dynamics data\n"
                                "Sent 24 bytes, dynamics size is 24\ncmd from peer: 5 (ABORT)\ngot ABORT from peer\n")
            assert err == "recv(48) x, theta, xP, omega succeeded, received (48) bytes\n"


def test_refused_connect_is_retried_until_the_solver_listens(sim):
    s = sim("--nodes", 1, "--steps", 1, "--listen-delay", 1)
    t0 = time.monotonic()
    with korvo.Nodal("127.0.0.1", s.port, 1, timeout=20) as c:
        assert time.monotonic() - t0 > 0.5, "connections are refused for the first second"
        while c.get_motion():
            c.put_forces(last=True)
    assert s.finish()[0] == 0


def test_refused_connect_gives_up_after_its_timeout(sim):
    s = sim("--nodes", 1, "--listen-delay", 20)
    t0 = time.monotonic()
    with pytest.raises(korvo.CouplingError, match=r"^unable to connect to peer \(10061: Connection refused\)$"):
        korvo.Nodal("127.0.0.1", s.port, 1, timeout=1)
    assert time.monotonic() - t0 > 0.9, "ten retries, 0.1 s apart"
