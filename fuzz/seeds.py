#!/usr/bin/python3
"""Writes the hand-made seeds of the fuzz targets into corpus/<target>/.

Run from anywhere with Debian's /usr/bin/python3; the files it writes are
committed, so this is needed only to change or extend the seeds.  Each seed
is a complete, well-formed input (a whole coupling run, a typical command
line) so that the fuzzer starts from the paths users take.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def put(target, name, data):
    d = os.path.join(HERE, "corpus", target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "seed-" + name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


# ---- receive: header (mode, rot word, count, last mask), then solver bytes
MODAL, SERVER, REF, VERBOSE, DAN, LABELS, ACCELS = 1, 2, 4, 8, 16, 32, 64
ROT_NONE, ROT_THETA, ROT_MAT, ROT_EULER = 0, 0x100, 0x200, 0x400
REG, NEXT, ABORT, DATA_NEXT, NEG, OK = 2, 4, 5, 6, 7, 8


def ref_k_size(rot, labels, accels):
    r = (rot & 0x7000) >> 4 or rot & 0x700
    size = 24 + (72 if r == ROT_MAT else 24) + 48
    return size + (8 if labels else 0) + (48 if accels else 0)


def nodal_k_size(n, rot, labels, accels):
    kd = 6 + {ROT_NONE: 0, ROT_THETA: 6, ROT_MAT: 12, ROT_EULER: 6}[rot & 0x700]
    if accels:
        kd += 6 if rot & 0x700 else 3
    return (4 * (n + n % 2) if labels else 0) + 8 * n * kd


def header(mode, rot, count, last):
    return struct.pack("<BHBB", mode, rot, count, last)


def motion(size, value=1.0):
    body = b"".join(struct.pack("<d", value + i) for i in range(size // 8))
    return bytes([REG]) + body + b"\0" * (size % 8)


def nodal_run(mode, rot, n, iters, end=ABORT):
    labels, accels, ref = mode & LABELS, mode & ACCELS, mode & REF
    block = (ref_k_size(rot, labels, accels) if ref else 0) + nodal_k_size(n, rot, labels, accels)
    return b"".join(motion(block, k) for k in range(iters)) + bytes([end])


def request(flags, count):
    return bytes([NEG]) + struct.pack("<II", flags, count)


put("receive", "nodal-mat-ref-labels-accels",
    header(REF | LABELS | ACCELS, ROT_MAT, 2, 0x02) + bytes([OK]) + nodal_run(REF | LABELS | ACCELS, ROT_MAT, 2, 3))
put("receive", "nodal-theta-odd-labels",
    header(LABELS | DAN, ROT_THETA, 3, 0x01) + bytes([OK]) + nodal_run(LABELS, ROT_THETA, 3, 2) )
put("receive", "nodal-euler-verbose",
    header(VERBOSE | REF, ROT_EULER | 0x2000, 1, 0xff) + bytes([OK]) + nodal_run(REF, ROT_EULER | 0x2000, 1, 2))
put("receive", "nodal-none-accels",
    header(ACCELS, ROT_NONE, 4, 0x00) + bytes([OK]) + nodal_run(ACCELS, ROT_NONE, 4, 1) + bytes([NEXT]))
put("receive", "nodal-refnode-only",
    header(REF, ROT_THETA, 0, 0x01) + bytes([OK]) + nodal_run(REF, ROT_THETA, 0, 2))
put("receive", "nodal-refused", header(0, ROT_MAT, 1, 0) + bytes([ABORT]))
put("receive", "nodal-unexpected-answer", header(0, ROT_MAT, 1, 0) + bytes([REG]))
put("receive", "nodal-bad-command", header(0, ROT_MAT, 1, 0) + bytes([OK, 3]))
put("receive", "nodal-short-block", header(0, ROT_MAT, 2, 0) + bytes([OK, REG]) + b"\1" * 100)
put("receive", "nodal-next-step", header(0, ROT_MAT, 1, 1) + bytes([OK, NEXT, NEXT]) + nodal_run(0, ROT_MAT, 1, 1))
put("receive", "nodal-server-match",
    header(SERVER | REF | LABELS, ROT_MAT, 2, 0) + request(0x2 | 0x4 | 0x10 | 0x200 | 0x2000, 2)
    + nodal_run(REF | LABELS, ROT_MAT, 2, 1))
put("receive", "nodal-server-modal-request", header(SERVER, ROT_MAT, 2, 0) + request(0x1, 2))
put("receive", "nodal-server-short-request", header(SERVER, ROT_MAT, 2, 0) + bytes([NEG, 2, 0]))
put("receive", "nodal-bad-rot", header(0, 0x300, 1, 0) + bytes([OK]))
put("receive", "modal-ref-4",
    header(MODAL | REF, 0, 4, 0x02) + bytes([OK]) + b"".join(motion(144 + 64, k) for k in range(3)) + bytes([ABORT]))
put("receive", "modal-2-dan",
    header(MODAL | DAN, 0, 2, 0x01) + bytes([OK]) + motion(32) + bytes([NEXT]) + motion(32) + bytes([ABORT]))
put("receive", "modal-server",
    header(MODAL | SERVER | REF, 0, 3, 0) + request(0x1 | 0x4 | 0x2000, 3) + motion(144 + 48))
put("receive", "modal-server-nodal-request", header(MODAL | SERVER, 0, 3, 0) + request(0x2, 3))
put("receive", "modal-close-mid-block", header(MODAL, 0, 8, 0) + bytes([OK]) + motion(128)[:50])


# ---- option readers: zero-separated arguments
def args(*a):
    return "\0".join(a)


N, O, MPI, M = "\0", "\1", "\2", "\3"
put("netpeer_options", "nodes-full", N + args("-H", "inet://127.0.0.1:7000", "-N", "2", "-r", "-l", "-a", "-R", "theta",
                                             "-c", "random:3", "-s", "0", "-t", "5", "-v", "-x"))
put("netpeer_options", "nodes-loads", N + args("-H", "inet://localhost:1", "-N", "2", "-f", "1,2,3,4,5,6",
                                              "-p", "1,2,3,4,5,6,7,8,9,10,11,12"))
put("netpeer_options", "nodes-nomoments", N + args("-N", "1", "-n", "-p", "1e3,-2.5,3", "-H", "INET://h:65535"))
put("netpeer_options", "nodes-files", N + args("-N", "2", "-i", "loads.txt", "-o", "out.txt", "-H", "inet://h:2"))
put("netpeer_options", "nodes-missing-file", N + args("-N", "2", "-i", "missing.txt"))
put("netpeer_options", "nodes-bad-url", N + args("-H", "local://sock"))
put("netpeer_options", "nodes-bad-port", N + args("-H", "inet://h:65536"))
put("netpeer_options", "nodes-short-p", N + args("-N", "3", "-p", "1,2"))
put("netpeer_options", "nodes-cruft", O + args("-f", "1,2,3,4,5,6x", "-R", "euler123", "-c", "0"))
put("netpeer_options", "nodes-clustered", O + args("-rlaxvN4", "-Rmat", "-Hinet://x:9"))
put("netpeer_options", "nodes-unknown", O + args("-q", "-N"))
put("netpeer_options", "mpi", MPI + args("-H", "inet://127.0.0.1:7000", "-N", "8", "-r", "-p", ",".join(["1"] * 48)))
put("netpeer_options", "mpi-no-i", MPI + args("-i", "loads.txt"))
put("netpeer_options", "modes-full", M + args("-H", "inet://127.0.0.1:7000", "-M", "3", "-p", "1,2,3", "-f",
                                             "1,2,3,4,5,6", "-r", "-c", "2", "-s", "0", "-v", "-x"))
put("netpeer_options", "modes-p-before-m", M + args("-p", "1", "-M", "1"))
put("netpeer_options", "modes-no-host", M + args("-M", "2"))

for prog in ("flagpeer_nodes_options", "flagpeer_modes_options"):
    put(prog, "rigid-modal", args("-r", "flag=r.flag", "-r", "data=r.dat", "-m", "FLAG=m.flag", "-m", "data=m.dat",
                                  "-M", "4", "-c", "random:5", "-s", "0", "-o", "mr", "-v", "-n"))
    put(prog, "bad-numbers", args("-M", "3x", "-s", "0.5", "-c", "0"))
    put(prog, "half-pair", args("-r", "flag=r.flag"))
    put(prog, "nothing", "")
put("flagpeer_nodes_options", "nodal-labels-loads",
    args("-x", "flag=n.flag", "-x", "data=n.dat", "-X", "3:7,8,9", "-w", "1,2,3,4,5,6,7,8,9"))
put("flagpeer_nodes_options", "nodal-one-load", args("-x", "flag=n.flag", "-x", "data=n.dat", "-X", "4", "-w", "2.5"))
put("flagpeer_nodes_options", "nodal-relabel", args("-X", "3:7,8,9", "-X", "2", "-X", "5:1,2"))
put("flagpeer_nodes_options", "nodal-w-before-x", args("-w", "1", "-X", "1"))
put("flagpeer_nodes_options", "nodal-and-modal", args("-x", "flag=a", "-x", "data=b", "-m", "flag=c", "-m", "data=d"))
