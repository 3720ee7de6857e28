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


# ---- the evaluator: statement texts for GetForever
funcs1 = ["asin(0.5)", "acos(0.5)", "atan(1)", "actan(1)", "atan2(1, 2)", "actan2(1, 2)", "cos(1)", "sin(1)",
          "tan(1)", "ctan(1)", "cosh(1)", "sinh(1)", "tanh(1)", "ctanh(1)", "exp(1)", "log(2)", "log10(100)",
          "sqrt(2)", "abs(-3)", "sign(-2.5)", "copysign(3, -1)", "max(1, 2)", "min(1, 2)", "floor(2.5)", "ceil(2.5)",
          "rand()", "random()", "seed(7)", "step(0)", "ramp(2)", "sramp(5, 2)", "par(3)", "in_ll(0, 1, 2)",
          "in_le(0, 2, 2)", "in_el(0, 0, 2)", "in_ee(0, 1, 2)", "print(1.5)", "sprintf(\"%5.2f\", pi)",
          "sprintf(\"%d\", 42)", "sprintf(\"%s\", \"ab\")", "sprintf(\"%x|%e|%g\", 255)", "bool(2)", "integer(2.7)",
          "real(3)", "string(12)"]
put("eval", "functions", ";\n".join(funcs1) + ";\n")
put("eval", "functions-qualified", ";".join("default::" + f for f in funcs1[:20]) + ";")
put("eval", "domain-errors", "sqrt(-1)")
put("eval", "domain-asin", "asin(2)")
put("eval", "domain-log", "log(0)")
put("eval", "domain-tan", "tan(pi / 2)")
put("eval", "stop-ok", "stop(1, 0); 2")
put("eval", "stop-fail", "stop(1, 1)")
put("eval", "declarations",
    "real span = 12.5; const integer nseg = 4; integer n = 2.7; bool b = TRUE; string name = \"wing\";\n"
    "ifndef real span = 99; ifndef real chord = 1.5; n = 3.9; span / nseg; name + n + 1.5; string empty;\n")
put("eval", "redefine", "integer a = 1; integer a = 2")
put("eval", "const-assign", "const real c = 1; c = 2")
put("eval", "const-no-value", "const integer k")
put("eval", "operators",
    "7 / 2; 7.0 / 2; 7 % 3; -7 % 2; 2.0 ^ -1; 2 ^ -1; -2 ^ 2; 2^3^2; 1 < 2 && 3; TRUE + TRUE; !\"\";"
    "1 == 1.0; 1 || 0; 1 ~| 1; 3 >= 2; 3 <= 2; 3 != 3; (a = 2; a * 3); +4; \"a\" + 5; \"b\" + 1.5")
put("eval", "arith-errors", "1 / 0; 1 % 0; (-2) ^ -1; 1 + \"a\"; \"a\" < \"b\"; --1")
put("eval", "integer-limits", "INT_MAX + 1; INT_MIN - 1; INT_MIN / -1; INT_MIN % -1; 2147483647; 2147483648")
put("eval", "real-limits", "1e308 * 10; 1e-320; REAL_MAX; REAL_MIN; 1.5d3; 2f2; 3g1")
put("eval", "nesting", "(" * 200 + "1" + ")" * 200)
put("eval", "nesting-too-deep", "(" * 300 + "1" + ")" * 300)
put("eval", "power-chain", "^".join(["2"] * 100))
put("eval", "namespaces", "fz::x; fz::twice(2.5); default::pi; fz::nosuch(1); nosuch::f(1); fz::x = 3")
put("eval", "plugins", "[gauge, g1, 0.5]; g1; g1; g1 = 2; [gauge, g2, \"a,b]\", x\\,y]; [Gauge, g3];"
                       "[gauge, g4, fail]; [nosuch, v]")
put("eval", "strings", "\"a\\\"b\"; \"" + "x" * 600 + "\"; string s = \"abc\"; s + s")
put("eval", "comments", "# line\n1; /* block */ 2; /* open")
put("eval", "unterminated", "(1 + ; sin(; [gauge, g")

# ---- the input parser: whole input files
put("input", "statements",
    "# a line comment\n/* a block\n   comment */\nTime Step: 0.01;\nnode: 17, 1.25e-3, -4.5, 2^10;\n"
    "label: \"wing tip\";\nsolver: implicit, yes;\nmethod: Crank Nicolson, 0.5;\nempty: 1, , 3;\nend;\n")
put("input", "set-and-use",
    "set: real span = 12.5;\nset: const integer nseg = 4;\nset: integer n = 2.7;\nwing: span, span / nseg, n;\n"
    "set: n = 3.9;\nset: ifndef real span = 99;\nset: ifndef real chord = 1.5;\nwing: span, n, chord;\n")
put("input", "builtins",
    "remark: \"span\", 2 * 6.25;\nremark;\nprint symbol table;\nprint symbol table: all;\n"
    "print symbol table: default, nosuch;\nset: integer count = 3;\nsetenv: \"HOME=/tmp\";\nremark: count + 1;\n"
    "exit;\nnever: 1;\n")
put("input", "functions", "f: " + ", ".join(funcs1) + ";\n")
put("input", "stop", "set: stop(1, 0);\nnever: 1;\n")
put("input", "plugin", "probe: [gauge, g1, 0.5];\n")
put("input", "errors", "node: 1, 2;\n\nnode: 3 4;\nnext: 5;\n")
put("input", "truncated", "node: 1, 2")
put("input", "head-only", "Head Without End")
put("input", "comment-continued", "# comment \\\ncontinued\nnode: 1;\n/* open")
put("input", "namespace", "angles: default::sin(0), default::pi, sin(pi / 2);\n")
put("input", "keyword-remarks", "a: yes # c\n, 2;\nb: no /* c */;\nc: Crank Nicolson /* c */, 1;\n")
put("input", "cut-builtin", "print symbol table:")
put("input", "open-comment", "a: 1; /* open\nb: 2;\n")
put("input", "byte-ff", b"a: 1;\n\xff b: 2;\nc: yes, \xff 3;\n")
put("input", "cr-only", "# header\ra: 1;\rb: 2;\r")
put("input", "nul-in-head", b"exit\0junk;\n")
put("input", "no-text-errors", "remark: ;\nnode: 1e-310;\nset: stop(1, 1);\n")
put("eval", "sprintf-lengths", 'sprintf("%ld", 7); sprintf("%lf", 1.5); sprintf("%lu", 1); sprintf("%lld", 1); sprintf("%l", 1)')

# ---- flag files and data files: a reader byte, then the file
PEER_POLL, SIM_FLAG, SIM_RIGID, SIM_MODAL, SIM_NODAL, PEER_COPY = range(6)
LAST_POLL = 0x80
FLAG_HEAD = "UPDATE,N,0,0,1\nFLAG,I,1,1,0\n"


def files(reader, text):
    return bytes([reader]) + (text if isinstance(text, bytes) else text.encode())


def nodal_text(labels, forces, sep=" "):
    def lines(values):
        rows = [values[i:i + 6] for i in range(0, len(values), 6)] or [[]]
        return "".join(sep.join(rows_k) + "\n" for rows_k in rows)
    n = len(labels)
    return ("ext_model, N, 0, 0, 2\n* nodal forces\ngrid_idents, IF, 1, %d, 0\n" % n
            + lines([str(l) for l in labels]) + "force, RF, 3, %d, 0\n" % n
            + "".join(lines(["%e" % v for v in forces[c * n:(c + 1) * n]]) for c in range(3)))


for v in "0123459":
    put("flag_files", "peer-flag-" + v, files(PEER_POLL, FLAG_HEAD + v))
    put("flag_files", "sim-flag-" + v, files(SIM_FLAG, FLAG_HEAD + v))
put("flag_files", "peer-flag-header-only", files(PEER_POLL, FLAG_HEAD))
put("flag_files", "peer-flag-half-written", files(PEER_POLL | LAST_POLL, "UPDATE,N,0,0,1\nFLA"))
put("flag_files", "peer-flag-empty", files(PEER_POLL | LAST_POLL, ""))
put("flag_files", "peer-flag-wrong-line", files(PEER_POLL, "UPDATE,N,0,0,2\nFLAG,I,1,1,0\n0"))
put("flag_files", "sim-flag-crlf", files(SIM_FLAG, FLAG_HEAD.replace("\n", "\r\n") + "4\r\n"))
put("flag_files", "sim-flag-half-written", files(SIM_FLAG, "UPDATE,N,0,0,1\nFLAG,I"))
rigid = "* rigid-body forces and moments\nbody_forces,R,1,6,0\n" + "".join(
    "%e " % (0.1 * (k + 1)) for k in range(6)) + "\n"
put("flag_files", "sim-rigid", files(SIM_RIGID, rigid))
put("flag_files", "sim-rigid-crlf", files(SIM_RIGID, rigid.replace("\n", "\r\n")))
modal = "* modal forces\nmodal_force_flow,R,5,1,0\n" + "".join("%e " % (k / 10) for k in range(5)) + "\n"
put("flag_files", "sim-modal", files(SIM_MODAL, modal))
put("flag_files", "sim-modal-short", files(SIM_MODAL, modal[:-20]))
put("flag_files", "sim-nodal-2", files(SIM_NODAL, nodal_text([1, 2], [10.0 * i for i in range(6)])))
put("flag_files", "sim-nodal-7", files(SIM_NODAL, nodal_text(list(range(101, 108)), [1.5 * i for i in range(21)])))
put("flag_files", "sim-nodal-0", files(SIM_NODAL, nodal_text([], [])))
put("flag_files", "sim-nodal-big-count", files(SIM_NODAL, "ext_model, N, 0, 0, 2\n* nodal forces\n"
                                                          "grid_idents, IF, 1, 2147483647, 0\n1 2\n"))
put("flag_files", "peer-copy", files(PEER_COPY, nodal_text([7, 8, 9], [1.0] * 9)))


# ---- record_scan: korvosim's records, as korvo.record's scanner takes them
REC_STEP = "step 0 iter 0 cmd REGULAR_DATA\n"
put("record_scan", "nodal", "korvosim: tcp listening on 127.0.0.1:40000\nnegotiation flags 0x221e count 2 answer OK\n"
    "dt 0.001\n" + REC_STEP + "k_ref_label 0 500\nk_ref_r 0 1 0 0 0 1 0 0 0 1\nk_node_x 0 0.5 0.25 0.125\n"
    "k_node_x 1 -1 -2 -3\nref_label 0 501\nref_f 0 1 2 3\nnode_label 0 1007\nnode_label 1 1008\n"
    "node_f 0 10 20 30\nnode_f 1 11 21 31\nstep 0 iter 1 cmd GOTO_NEXT_STEP\n"
    "step 1 iter 0 cmd REGULAR_DATA_AND_GOTO_NEXT_STEP\nnode_f 1 1e-300 -0 0.10000000000000001\nend done\n")
put("record_scan", "modal-crlf", ("dt 2.5e-05\n" + REC_STEP + "mode_p 0 nan\nmode_p 1 -inf\nmode_p 2 1.7976931348623157e+308\n"
                                  "step 0 iter 1 cmd 4\nend peer-closed in the loads of step 0\n").replace("\n", "\r\n"))
put("record_scan", "numbers", REC_STEP + "".join("mode_p %d %s\n" % (i, t) for i, t in enumerate(
    ["1e400", "-1e-400", "0.00001e313", "4.9406564584124654e-324", ".5", "1.", "+7", "-0", "INF", "-Infinity",
     "NaN", "00000000000000000042", "1e99999999999999999999", "123456789012345678901234567890"])))
put("record_scan", "unfinished", REC_STEP + "node_f 0 1 2 3\nstep 1 iter 0 cmd REGULAR_DATA\nnode_f 0 4 5")
put("record_scan", "blank-and-repeated", "\n" + REC_STEP + "\n\nnode_f 0 1 2 3\nnode_f 0 4 5 6\n\nend\n\n")
