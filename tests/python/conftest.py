"""What the tests of the Python package share: korvosim on a free loopback
port with its record in a file, a solver played by hand over a raw socket,
and the run of a Python script in a child process.

The build's CTest sets KORVO_BIN_DIR (its programs) and PYTHONPATH (its
package); both default to the plain build beside the sources.
"""

import os
import socket
import struct
import subprocess
import sys
import threading
import time

import pytest

import korvo
import korvo.record

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))
BIN_DIR = os.environ.get("KORVO_BIN_DIR", os.path.join(SOURCE_DIR, "build", "bin"))
KORVOSIM = os.path.join(BIN_DIR, "korvosim")

# Waits that normally end at once; generous, for a loaded machine.
WAIT = 30


class Sim:
    """korvosim tcp on a free loopback port, recording what it got.

    Started with --port 0, --record FILE and --record-sent plus the given
    options; port is known once the constructor returns.
    """

    def __init__(self, workdir, *options):
        self.record_path = os.path.join(workdir, "record-%d.txt" % id(self))
        self.out_path = self.record_path + ".out"
        self.err_path = self.record_path + ".err"
        args = [KORVOSIM, "tcp", "--port", "0", "--record", self.record_path, "--record-sent", "--timeout", "30"]
        args += [str(o) for o in options]
        with open(self.out_path, "w") as out, open(self.err_path, "w") as err:
            self.proc = subprocess.Popen(args, stdout=out, stderr=err, stdin=subprocess.DEVNULL)
        self.port = self._port()

    def _port(self):
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            with open(self.out_path) as f:
                line = f.readline()
            if line.endswith("\n") and "listening on" in line:
                return int(line.rsplit(":", 1)[1])
            if self.proc.poll() is not None:
                break
            time.sleep(0.02)
        self.kill()
        raise RuntimeError("korvosim did not start: " + open(self.err_path).read())

    def finish(self):
        """Waits for korvosim's end; returns (exit status, Record)."""
        try:
            rc = self.proc.wait(WAIT)
        except subprocess.TimeoutExpired:
            self.kill()
            raise
        return rc, korvo.record.read(self.record_path)

    def stderr(self):
        with open(self.err_path) as f:
            return f.read()

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


@pytest.fixture
def sim(tmp_path):
    """sim(*options) starts a korvosim; every one is gone after the test."""
    started = []

    def start(*options):
        s = Sim(str(tmp_path), *options)
        started.append(s)
        return s

    yield start
    for s in started:
        s.kill()


def unused_port():
    """A loopback port that nothing listens on (bound once, then freed)."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class HandSolver:
    """A solver played by hand: accepts one connection on a free port and
    answers the negotiation with ES_OK (in a thread, so that the coupling's
    constructor can run in the test's own thread).  send() then puts raw
    bytes on the wire."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]
        self.conn = None
        self.request = None
        self.ready = threading.Event()
        self.thread = threading.Thread(target=self._accept, daemon=True)
        self.thread.start()

    def _accept(self):
        self.listener.settimeout(WAIT)
        try:
            conn, _ = self.listener.accept()
        except OSError:
            return
        conn.settimeout(WAIT)
        data = b""
        while len(data) < 9:
            piece = conn.recv(9 - len(data))
            if not piece:
                break
            data += piece
        if len(data) == 9 and data[0] == korvo.ES_NEGOTIATION:
            self.request = struct.unpack("=II", data[1:])
            conn.sendall(bytes([korvo.ES_OK]))
        self.conn = conn
        self.ready.set()

    def wait_ready(self):
        assert self.ready.wait(WAIT), "the coupling did not connect"

    def send(self, data):
        self.wait_ready()
        self.conn.sendall(data)

    def close(self):
        if self.conn is not None:
            self.conn.close()
        self.listener.close()


@pytest.fixture
def hand_solver():
    s = HandSolver()
    yield s
    s.close()


def run_python(script, *args, **kwargs):
    """Starts the script file in a child interpreter (this one) with the
    environment of the tests; returns the Popen, stdout a text pipe."""
    return subprocess.Popen([sys.executable, script] + [str(a) for a in args], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True, **kwargs)

