"""A small partitioned Python code for the tests of korvo.mpi, run under
mpirun: every rank plays one scenario against korvosim and writes what it
saw to OUT/rank-<r>.json.

    mpi_driver.py SCENARIO PORT OUT [LAYOUT]

The layouts and loads are partition.py's, which the serial run of the tests
uses too.
"""

import json
import os
import sys

import numpy as np
from mpi4py import MPI  # initialises MPI

import korvo
import korvo.mpi

from partition import MODES, NODES, layout, loads, shares


def answer(c, comm, idx, share, it):
    """Writes this rank's part of the loads of iteration it and sends them;
    the second iteration ends the step."""
    f, m = loads(idx, c.xp, c.omega, it)
    c.f[:] = f * share[:, None]
    c.m[:] = m * share[:, None]
    c.d_labels[:] = c.k_labels
    c.ref.f[:] = [1.0, 2.0, 3.0] if comm.rank == 0 else 0.0
    c.ref.m[:] = c.ref.omega if comm.rank == 0 else 0.0
    c.ref.d_label = c.ref.k_label
    c.put_forces(last=it == 1)


def nodal_run(comm, port, name, out):
    index = layout(name, comm.rank, comm.size)
    share = shares(name, comm.rank, comm.size)
    seen = []
    with korvo.mpi.Nodal(comm, 0, "127.0.0.1", port, index, refnode=True, labels=True, timeout=30) as c:
        out["repr"] = repr(c)
        out["nodes"] = c.nodes
        out["global_nodes"] = c.global_nodes
        assert list(c.global_index) == index
        idx = np.array(index, dtype=float)
        while c.get_motion():
            for it in range(2):
                if it:
                    assert c.get_motion()
                seen.append([c.step, c.iteration, int(c.command), c.x.tolist(), c.k_labels.tolist()])
                answer(c, comm, idx, share, it)
        out["end"] = [c.step, c.iteration, int(c.command)]
        out["after_end"] = failure(c.get_motion)
    out["seen"] = seen


def modal_run(comm, port, out):
    with korvo.mpi.Modal(comm, 0, "127.0.0.1", port, MODES, refnode=True, timeout=30) as c:
        out["repr"] = repr(c)
        part = 0.5 if comm.size > 1 and comm.rank < 2 else (1.0 if comm.size == 1 else 0.0)
        while c.get_motion():
            c.p[:] = (-3.0 * c.q - c.qp) * part
            c.ref.f[:] = np.array([1.0, -2.0, 0.5]) * part
            c.ref.m[:] = c.ref.omega * part
            c.put_forces(last=True)
        out["end"] = [c.step, c.iteration]


def failure(call, *args):
    """What call raised: [class name, message, code], or None."""
    try:
        call(*args)
    except (korvo.CouplingError, korvo.CallOrderError) as e:
        return [type(e).__name__, str(e), getattr(e, "code", None)]
    return None


def order_run(comm, port, out):
    """The nodal run of layout strided, with calls out of order on every rank."""
    index = layout("strided", comm.rank, comm.size)
    refused = []
    with korvo.mpi.Nodal(comm, 0, "127.0.0.1", port, index, refnode=True, labels=True, timeout=30) as c:
        idx = np.array(index, dtype=float)
        share = np.ones(len(index))
        refused.append(failure(c.put_forces))  # before any motion
        while c.get_motion():
            refused.append(failure(c.get_motion))  # the motion is not answered
            for it in range(2):
                if it:
                    assert c.get_motion()
                answer(c, comm, idx, share, it)
                refused.append(failure(c.put_forces, it == 1))  # answered twice
    out["refused"] = refused


def end_run(comm, port, out):
    """Receives until the run ends, answering with zero loads; records how."""
    c = korvo.mpi.Nodal(comm, 0, "127.0.0.1", port, layout("strided", comm.rank, comm.size), timeout=30)
    while True:
        try:
            if not c.get_motion():
                out["how"] = ["end"]
                break
        except korvo.CouplingError as e:
            out["how"] = ["CouplingError", str(e), e.code]
            break
        c.put_forces(last=True)
    out["after"] = failure(c.get_motion)
    out["repr"] = repr(c)
    c.close()
    out["closed"] = failure(c.put_forces)


def bad_arguments(comm, port, out):
    """Every rank gives the same bad arguments: each refused on the spot."""
    cases = [
        ((None, 0, "127.0.0.1", port, [0]), {}),
        ((comm, 0, "127.0.0.1", port, [-1]), {}),
        ((comm, 0, "127.0.0.1", port, [0.5]), {}),
        ((comm, 0, "127.0.0.1", port, [0, 1]), {"nodes": 3}),
        ((comm, 0, "127.0.0.1", port), {}),
        ((comm, 0, "127.0.0.1", 0, [0]), {}),
        ((comm, 0, "127.0.0.1", port, [0]), {"rot": "quat"}),
        ((comm, 0, "127.0.0.1", port, [0]), {"keepalive": (1, 0, 3)}),
        ((comm, 0, "127.0.0.1", port, [0]), {"timeout": float("nan")}),
    ]
    seen = []
    for args, keywords in cases:
        try:
            korvo.mpi.Nodal(*args, **keywords)
            seen.append(None)
        except (TypeError, ValueError) as e:
            seen.append([type(e).__name__, str(e)])
    out["refused"] = seen


def bad_argument_on_one_rank(comm, port, out):
    """One rank's mistake: every rank raises its error, none waits."""
    last = comm.size - 1
    cases = [
        ((comm, 0, "127.0.0.1", port, [-1] if comm.rank == last else [comm.rank]), {"timeout": 0}),
        ((comm, 0, "127.0.0.1", port, [comm.rank]), {"timeout": float("nan") if comm.rank == last else 0}),
        ((comm, 0, "127.0.0.1", port, [comm.rank]), {"keepalive": b"abc" if comm.rank == last else True}),
        ((comm, 0, "127.0.0.1", port), {"nodes": -1 if comm.rank == last else 1}),
        ((comm, 0, "127.0.0.1", str(port) if comm.rank == last else port, [comm.rank]), {}),
        ((comm, 2 ** 70 if comm.rank == last else 0, "127.0.0.1", port, [comm.rank]), {}),
        ((comm, 0, "127.0.0.1", port, [comm.rank]), {"timeout": "soon" if comm.rank == last else 0}),
    ]
    modal = [((comm, 0, "127.0.0.1", port, 2 ** 32 if comm.rank == last else 2), {})]
    seen = []
    for make, todo in ((korvo.mpi.Nodal, cases), (korvo.mpi.Modal, modal)):
        for args, keywords in todo:
            try:
                make(*args, **keywords)
                seen.append(None)
            except (TypeError, ValueError, korvo.CouplingError) as e:
                seen.append([type(e).__name__, str(e)])
    out["refused"] = seen


def set_up_failure(comm, port, out, **keywords):
    out["failure"] = failure(lambda: korvo.mpi.Nodal(comm, 0, "127.0.0.1", port, **keywords))


def main():
    scenario, port, outdir = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    comm = MPI.COMM_WORLD
    out = {"rank": comm.rank, "size": comm.size}
    if scenario == "nodal":
        nodal_run(comm, port, sys.argv[4], out)
    elif scenario == "modal":
        modal_run(comm, port, out)
    elif scenario == "order":
        order_run(comm, port, out)
    elif scenario == "end":
        end_run(comm, port, out)
    elif scenario == "refused":  # the solver expects another layout
        set_up_failure(comm, port, out, global_index=layout("strided", comm.rank, comm.size), labels=True,
                       timeout=30)
    elif scenario == "bad-index":  # node 3 held by no rank
        set_up_failure(comm, port, out, global_index=[g for g in layout("strided", comm.rank, comm.size) if g != 3],
                       timeout=30)
    elif scenario == "bad-arguments":
        bad_arguments(comm, port, out)
    elif scenario == "bad-argument-on-one-rank":
        bad_argument_on_one_rank(comm, port, out)
    elif scenario == "no-solver":
        set_up_failure(comm, port, out, nodes=2, timeout=0)
    elif scenario == "not-in-step":  # the root sends while the others receive
        with korvo.mpi.Nodal(comm, 0, "127.0.0.1", port, layout("strided", comm.rank, comm.size), timeout=30) as c:
            c.get_motion()
            out["failure"] = failure(c.put_forces if comm.rank == 0 else c.get_motion)
            out["after"] = failure(c.get_motion)
    else:
        raise SystemExit("unknown scenario " + scenario)
    with open(os.path.join(outdir, "rank-%d.json" % comm.rank), "w") as f:
        json.dump(out, f)


main()
