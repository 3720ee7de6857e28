"""Refusals and failures: each raises korvo.CouplingError (an OSError) whose
text is the coupling library's one-line message; bad arguments raise
ValueError before anything is sent; a run that failed or ended, or a
closed coupling, refuses to go on.  A quiet coupling prints nothing; a
verbose one shows the library's lines."""

import time

import numpy as np
import pytest

import korvo
from conftest import unused_port


def test_coupling_error_is_an_os_error_of_the_package():
    assert issubclass(korvo.CouplingError, OSError)
    assert korvo.CouplingError.__module__ == "korvo"


# (case, how korvosim runs or None for no solver, the constructor, the message)
SET_UP_FAILURES = {
    "refused connection, one attempt": (
        None, lambda port: korvo.Nodal("127.0.0.1", port, 2, timeout=0),
        "unable to connect to peer (10061: Connection refused)"),
    "no node and no reference node": (
        None, lambda port: korvo.Nodal("127.0.0.1", port, 0),
        "need at least 1 node or reference node data"),
    "no mode and no reference node": (
        None, lambda port: korvo.Modal("127.0.0.1", port, 0),
        "need at least 1 mode or reference node data"),
    "reference node without an orientation": (
        None, lambda port: korvo.Nodal("127.0.0.1", port, 2, refnode=True, rot="none"),
        "rotation must be defined for reference node"),
    "host that does not resolve": (
        None, lambda port: korvo.Nodal("no-such-solver.invalid", port, 2, timeout=0),
        "unable to create socket"),
    "port 0": (
        None, lambda port: korvo.Modal("127.0.0.1", 0, 2),
        "port must be defined"),
    "solver refuses the negotiation": (
        ["--nodes", 2, "--refuse"], lambda port: korvo.Nodal("127.0.0.1", port, 2),
        "got ABORT from peer"),
    "solver offers another orientation": (
        ["--nodes", 2, "--rot", "theta"], lambda port: korvo.Nodal("127.0.0.1", port, 2, rot="mat"),
        "got ABORT from peer"),
    "solver has another mode count": (
        ["--modes", 3], lambda port: korvo.Modal("127.0.0.1", port, 4),
        "got ABORT from peer"),
}


@pytest.mark.parametrize("case", SET_UP_FAILURES.values(), ids=SET_UP_FAILURES.keys())
def test_set_up_failure_raises_the_library_message(sim, capfd, case):
    options, make, message = case
    s = sim(*options) if options else None
    port = s.port if s else unused_port()
    with pytest.raises(korvo.CouplingError) as e:
        make(port)
    assert str(e.value) == message
    assert capfd.readouterr() == ("", ""), "a quiet coupling reports by the exception alone"
    if s:
        s.finish()


BAD_ARGUMENTS = {
    "unknown orientation": (lambda p: korvo.Nodal("127.0.0.1", p, 2, rot="quaternion"), "rot must be"),
    "unknown reference orientation": (lambda p: korvo.Nodal("127.0.0.1", p, 2, refnode=True, ref_rot="none"),
                                      "ref_rot must be"),
    "negative node count": (lambda p: korvo.Nodal("127.0.0.1", p, -1), "nodes must be from 0"),
    "mode count beyond 32 bits": (lambda p: korvo.Modal("127.0.0.1", p, 2 ** 32), "modes must be from 0"),
    "port beyond 16 bits": (lambda p: korvo.Nodal("127.0.0.1", 70000, 2), "port must be from 1 to 65535"),
}


@pytest.mark.parametrize("case", BAD_ARGUMENTS.values(), ids=BAD_ARGUMENTS.keys())
def test_bad_argument_raises_value_error_before_connecting(hand_solver, case):
    make, text = case
    with pytest.raises(ValueError, match=text):
        make(hand_solver.port)
    assert not hand_solver.ready.wait(0.2), "nothing may connect for a refused argument"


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
            assert out.endswith("cmd to peer: 4 (GOTO_NEXT_STEP)\ncmd from peer: 5 (ABORT)\ngot ABORT from peer\n")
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
