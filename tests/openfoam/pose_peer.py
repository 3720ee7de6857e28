"""A scripted solver for the adapter's tests: it listens on a loopback port,
answers the negotiation, sends in every step the poses a script gives
(whatever they are: NaN, a scaled matrix, a node off the surface) and
keeps the loads that come back.  korvosim sends only sound poses of its
own motions; this plays the solver's side of the protocol with poses the
test chooses.

The script is a function of the step: it returns a dict with "x" and "rot"
(the reference node's position and its orientation values in the record's
form), optionally "xp" and "omega", and "nodes", a list of (x, rot) per
node.  Missing velocities go out as zeros.  A modal peer (modes > 0)
takes "q" and optionally "qp" (lists of the modes' values) instead of
nodes.
"""

import socket
import struct
import threading

ES_REGULAR_DATA = 2
ES_GOTO_NEXT_STEP = 4
ES_ABORT = 5
ES_DATA_AND_NEXT = 6
ES_NEGOTIATION = 7
ES_OK = 8

KVC_MODAL = 0x1
KVC_REF_NODE = 0x4
KVC_LABELS = 0x10

ROT_VALUES = {"mat": 9, "theta": 3, "euler123": 3, "none": 0}


def mat_values(r):
    """A 3x3 matrix (rows) as the record's 9 values, column by column."""
    return [r[i][j] for j in range(3) for i in range(3)]


class PosePeer:
    """One coupling's solver side: refnode, nodes (count), labels (a list
    or None), rot and ref_rot (record forms), or modes (count), steps,
    script."""

    def __init__(self, script, steps, refnode=True, nodes=0, labels=None, rot="none",
                 ref_rot="mat", timeout=60, modes=0):
        self.modes = modes
        self.script = script
        self.steps = steps
        self.refnode = refnode
        self.nodes = nodes
        self.labels = labels
        self.rot = rot
        self.ref_rot = ref_rot
        self.loads = []          # (step, command, ref (f, m) or None, node loads bytes)
        self.end = None
        self.error = None
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(1)
        self.sock.settimeout(timeout)
        self.port = self.sock.getsockname()[1]
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def join(self, timeout=120):
        """Waits for the exchange to end; a peer that never connected (the
        run ended before) stops waiting at once."""
        try:
            self.sock.shutdown(socket.SHUT_RDWR)   # wakes an accept still waiting
        except OSError:
            pass
        self.thread.join(timeout)
        assert not self.thread.is_alive(), "the scripted solver did not end"
        if self.error:
            raise self.error

    # The wire.

    def _recv(self, c, n):
        out = b""
        while len(out) < n:
            got = c.recv(n - len(out))
            if not got:
                return None
            out += got
        return out

    def _kinematics(self, pose):
        out = b""
        if self.refnode:
            if self.labels is not None:
                out += struct.pack("<II", 0, 0)
            vals = list(pose["x"]) + list(pose["rot"]) + list(pose.get("xp", [0, 0, 0])) + \
                list(pose.get("omega", [0, 0, 0]))
            assert len(pose["rot"]) == ROT_VALUES[self.ref_rot]
            out += struct.pack(f"<{len(vals)}d", *vals)
        if self.modes:
            m = self.modes
            out += struct.pack(f"<{2 * m}d", *(list(pose["q"]) + list(pose.get("qp", [0.0] * m))))
        n = self.nodes
        if n:
            nodes = pose["nodes"]
            assert len(nodes) == n
            if self.labels is not None:
                out += struct.pack(f"<{n}I", *self.labels) + (b"\0" * 4 if n % 2 else b"")
            out += struct.pack(f"<{3 * n}d", *[v for x, _ in nodes for v in x])
            if ROT_VALUES[self.rot]:
                out += struct.pack(f"<{ROT_VALUES[self.rot] * n}d", *[v for _, r in nodes for v in r])
            vel = [v for k in range(n) for v in pose.get("node_xp", [[0, 0, 0]] * n)[k]]
            out += struct.pack(f"<{3 * n}d", *vel)
            if ROT_VALUES[self.rot]:
                out += struct.pack(f"<{3 * n}d", *([0.0] * 3 * n))
        return out

    def _dynamics_size(self):
        size = 0
        if self.refnode:
            size += (8 if self.labels is not None else 0) + 48
        size += 8 * self.modes
        n = self.nodes
        if n:
            size += (4 * (n + n % 2) if self.labels is not None else 0) + \
                8 * n * (6 if ROT_VALUES[self.rot] else 3)
        return size

    def _serve(self):
        try:
            c, _ = self.sock.accept()
        except OSError:
            self.end = "no-peer"
            return
        try:
            with c:
                req = self._recv(c, 9)
                if req is None or req[0] != ES_NEGOTIATION:
                    self.end = "bad-negotiation"
                    return
                flags, count = struct.unpack("<II", req[1:])
                ok = count == (self.modes or self.nodes) and \
                    bool(flags & KVC_MODAL) == bool(self.modes) and \
                    bool(flags & KVC_REF_NODE) == self.refnode and \
                    bool(flags & KVC_LABELS) == (self.labels is not None)
                c.sendall(bytes([ES_OK if ok else ES_ABORT]))
                if not ok:
                    self.end = "refused"
                    return
                for step in range(self.steps):
                    while True:
                        c.sendall(bytes([ES_REGULAR_DATA]) + self._kinematics(self.script(step)))
                        cmd = self._recv(c, 1)
                        if cmd is None:
                            self.end = "peer-closed"
                            return
                        data = None
                        if cmd[0] in (ES_REGULAR_DATA, ES_DATA_AND_NEXT):
                            data = self._recv(c, self._dynamics_size())
                            if data is None:
                                self.end = "peer-closed"
                                return
                        self.loads.append((step, cmd[0], data))
                        if cmd[0] != ES_REGULAR_DATA:
                            break
                c.sendall(bytes([ES_ABORT]))
                self.end = "done"
        except ConnectionError:
            self.end = "peer-closed"
        except Exception as e:  # reported by join()
            self.error = e
        finally:
            self.sock.close()
