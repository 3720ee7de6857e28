"""TCP keep-alive on the couplings' connections: on by default with the
kit's settings, tuned or turned off by the keyword keepalive, set before
the negotiation.  The sockets are read back as the peers' are
(tests/kvc/test_keepalive.cpp); what the probes do is shown end to end: a
solver host that vanishes (a firewall rule drops its packets, in a network
namespace of the test's own child) ends the wait for the next motion with
CouplingError code 10060, while a live solver that stays silent longer
than the probes keeps its connection.

Run as a script ("vanish PORTFILE"), this file is that child."""

import ctypes
import fcntl
import os
import socket
import struct
import subprocess
import sys
import time

import pytest

import korvo
from conftest import WAIT, HandSolver, run_python


def held(c):
    """(on, idle, interval, count) of the coupling's socket."""
    fd = os.dup(c.fileno())
    s = socket.socket(fileno=fd)
    try:
        return (s.getsockopt(socket.SOL_SOCKET, socket.SO_KEEPALIVE) != 0,
                s.getsockopt(socket.IPPROTO_TCP, socket.TCP_KEEPIDLE),
                s.getsockopt(socket.IPPROTO_TCP, socket.TCP_KEEPINTVL),
                s.getsockopt(socket.IPPROTO_TCP, socket.TCP_KEEPCNT))
    finally:
        s.close()  # closes the duplicate only


MAKERS = {
    "nodal": lambda port, **kw: korvo.Nodal("127.0.0.1", port, 0, refnode=True, timeout=10, **kw),
    "modal": lambda port, **kw: korvo.Modal("127.0.0.1", port, 2, timeout=10, **kw),
}


@pytest.mark.parametrize("make", MAKERS.values(), ids=MAKERS.keys())
def test_sockets_hold_the_probes_asked_for(make):
    # (keyword, what the socket holds; None: any value)
    cases = [((1, 2, 3), (True, 1, 2, 3)), ((30, 10, 5), (True, 30, 10, 5)), (False, (False, None, None, None))]
    for keepalive, want in cases:
        solver = HandSolver()
        try:
            with make(solver.port, keepalive=keepalive) as c:
                got = held(c)
                assert got[0] == want[0], keepalive
                for g, w in zip(got[1:], want[1:]):
                    assert w is None or g == w, (keepalive, got)
        finally:
            solver.close()


@pytest.mark.parametrize("make", MAKERS.values(), ids=MAKERS.keys())
def test_keep_alive_is_on_by_default_with_the_kit_s_settings(make):
    solver = HandSolver()
    try:
        with make(solver.port) as c:
            on, idle, interval, count = held(c)
        assert on, "a vanished solver host would leave the coupling waiting forever"
        # The kit's settings, about a minute, not the system's two hours.
        assert 0 < idle < 600 and 0 < interval < 600 and 0 < count < 128
    finally:
        solver.close()


def test_the_largest_probe_values_the_system_takes_are_set():
    solver = HandSolver()
    try:
        with korvo.Nodal("127.0.0.1", solver.port, 0, refnode=True, timeout=10, keepalive=(32767, 32767, 127)) as c:
            assert held(c) == (True, 32767, 32767, 127)
    finally:
        solver.close()


def test_silent_live_solver_keeps_its_connection(hand_solver):
    """Three times the probes' span without a byte: the solver's host answers
    the probes, so nothing ends."""
    with korvo.Modal("127.0.0.1", hand_solver.port, 0, refnode=True, timeout=10, keepalive=(1, 1, 2)) as c:
        hand_solver.wait_ready()
        time.sleep(9)
        hand_solver.send(bytes([korvo.ES_ABORT]))
        assert c.get_motion() is False


# ---- the vanished host, played in a network namespace of a child ------

CLONE_NEWNET = 0x40000000
SIOCGIFFLAGS, SIOCSIFFLAGS, IFF_UP = 0x8913, 0x8914, 0x1
TIMED_OUT = "recv(cmd=8) failed, rc: -1, sizeof(kvc->cmd): 1, errno: 10060, err msg: Connection timed out"


def private_network():
    """Moves this process into a network namespace of its own with its
    loopback up; "" or why it cannot."""
    if subprocess.run(["nft", "--version"], capture_output=True).returncode != 0:
        return "nft is not installed (scripts/install-deps.sh installs nftables)"
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(CLONE_NEWNET) != 0:
        return "no network namespace can be made here: " + os.strerror(ctypes.get_errno())
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        ifr = struct.pack("16sH14x", b"lo", 0)
        flags = struct.unpack("16sH14x", fcntl.ioctl(s.fileno(), SIOCGIFFLAGS, ifr))[1]
        fcntl.ioctl(s.fileno(), SIOCSIFFLAGS, struct.pack("16sH14x", b"lo", flags | IFF_UP))
    return ""


def drop_from(port):
    for rule in (["add", "table", "inet", "korvo_test"],
                 ["add", "chain", "inet", "korvo_test", "in", "{ type filter hook input priority 0; }"],
                 ["add", "rule", "inet", "korvo_test", "in", "tcp", "sport", str(port), "drop"]):
        subprocess.run(["nft"] + rule, check=True, capture_output=True)


def vanish():
    """The child: couples with a hand-played solver, lets its host vanish
    and reports how the wait for the first motion ended."""
    why = private_network()
    if why:
        print("skip: " + why)
        return
    solver = HandSolver()
    c = korvo.Nodal("127.0.0.1", solver.port, 0, refnode=True, timeout=10, keepalive=(1, 1, 3))
    solver.wait_ready()
    time.sleep(0.3)  # the answer is there before the host goes
    drop_from(solver.port)
    start = time.monotonic()
    try:
        c.get_motion()
        print("the wait ended without an error")
    except korvo.CouplingError as e:
        print("%.1f %s %s" % (time.monotonic() - start, e.code, e))


def test_wait_for_a_vanished_solver_host_ends_with_a_timed_out_receive():
    child = run_python(os.path.abspath(__file__), "vanish")
    try:
        out, err = child.communicate(timeout=90)
    except subprocess.TimeoutExpired:
        child.kill()
        child.communicate()
        pytest.fail("the coupling still waited after 90 s")
    assert child.returncode == 0, err
    if out.startswith("skip: "):
        pytest.skip(out[6:].strip())
    waited, code, message = out.strip().split(" ", 2)
    assert (code, message) == ("10060", TIMED_OUT)
    # Probes after 1 s of silence, 3 of them 1 s apart: about 4 s.
    assert float(waited) < 30


if __name__ == "__main__" and sys.argv[1:] == ["vanish"]:
    vanish()
