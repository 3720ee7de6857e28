"""korvo.mpi under mpirun with 1 to 4 ranks against korvosim: korvosim's
record equals that of the serial coupling running the same loads, errors
are the same on every rank, calls out of order are refused on every rank
and leave the record unchanged, the orderly end and a cut link are told
apart on every rank, and a refused set-up is reported alike everywhere.
"""

import json
import os
import subprocess
import sys

import numpy as np
import pytest

import korvo

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "python"))
from conftest import sim, unused_port  # noqa: E402,F401  (the Python suite's helpers)

HERE = os.path.dirname(os.path.abspath(__file__))
DRIVER = os.path.join(HERE, "mpi_driver.py")
MPIEXEC = os.environ.get("KORVO_MPIEXEC", "mpiexec")
LIMIT = 120

sys.path.insert(0, HERE)
import partition  # noqa: E402
from partition import MODES, NODES  # noqa: E402
SIM_NODAL = ("--nodes", NODES, "--refnode", "--labels", "--steps", 3, "--max-iters", 5)
SIM_MODAL = ("--modes", MODES, "--refnode", "--steps", 3)


def mpiexec(np_, script, *args):
    """The command and environment that run script on np_ ranks."""
    env = dict(os.environ)
    if os.geteuid() == 0:  # as in CI: mpirun refuses root unless both are set
        env.update(OMPI_ALLOW_RUN_AS_ROOT="1", OMPI_ALLOW_RUN_AS_ROOT_CONFIRM="1")
    cmd = [MPIEXEC, "--oversubscribe", "--bind-to", "none", "--timeout", str(LIMIT),
           "--mca", "btl", "self,vader", "--mca", "pml", "ob1", "--mca", "oob_tcp_if_include", "lo",
           "--mca", "btl_vader_single_copy_mechanism", "none", "--mca", "mpi_yield_when_idle", "1",
           "--mca", "mca_base_component_disable_dlclose", "1"]
    # The ranks' interpreters import this build's package (and, in the
    # sanitizer build, preload its runtime).
    for name in ("PYTHONPATH", "PYTHONDONTWRITEBYTECODE", "LD_PRELOAD", "ASAN_OPTIONS"):
        if name in env:
            cmd += ["-x", name]
    cmd += ["-np", str(np_), sys.executable, script] + [str(a) for a in args]
    return cmd, env


def mpirun(np_, scenario, port, *rest, tmp):
    """Runs the driver's scenario on np_ ranks; returns (status, output,
    [each rank's results])."""
    outdir = os.path.join(tmp, "out-%d" % np_)
    os.makedirs(outdir, exist_ok=True)
    cmd, env = mpiexec(np_, DRIVER, scenario, port, outdir, *rest)
    p = subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                       timeout=LIMIT + 30, stdin=subprocess.DEVNULL)
    results = []
    for r in range(np_):
        path = os.path.join(outdir, "rank-%d.json" % r)
        assert os.path.exists(path), "rank %d wrote nothing:\n%s" % (r, p.stdout)
        with open(path) as f:
            results.append(json.load(f))
    return p.returncode, p.stdout, results


def serial_nodal(sim):
    """The serial coupling with the driver's loads: korvosim's record."""
    s = sim(*SIM_NODAL)
    idx = np.arange(NODES, dtype=float)
    with korvo.Nodal("127.0.0.1", s.port, NODES, refnode=True, labels=True, timeout=30) as c:
        while c.get_motion():
            for it in range(2):
                if it:
                    assert c.get_motion()
                c.f[:], c.m[:] = partition.loads(idx, c.xp, c.omega, it)
                c.d_labels[:] = c.k_labels
                c.ref.f[:] = [1.0, 2.0, 3.0]
                c.ref.m[:] = c.ref.omega
                c.ref.d_label = c.ref.k_label
                c.put_forces(last=it == 1)
    rc, _ = s.finish()
    assert rc == 0, s.stderr()
    return open(s.record_path).read()


def serial_modal(sim):
    s = sim(*SIM_MODAL)
    with korvo.Modal("127.0.0.1", s.port, MODES, refnode=True, timeout=30) as c:
        while c.get_motion():
            c.p[:] = -3.0 * c.q - c.qp
            c.ref.f[:] = [1.0, -2.0, 0.5]
            c.ref.m[:] = c.ref.omega
            c.put_forces(last=True)
    rc, _ = s.finish()
    assert rc == 0, s.stderr()
    return open(s.record_path).read()


def same_everywhere(results, key):
    values = [r[key] for r in results]
    assert all(v == values[0] for v in values), values
    return values[0]


@pytest.mark.parametrize("ranks", [1, 2, 3, 4])
@pytest.mark.parametrize("layout", ["slices", "strided", "reversed", "shared"])
def test_nodal_record_equals_the_serial_couplings_for_every_layout(sim, tmp_path, ranks, layout):
    expected = serial_nodal(sim)
    s = sim(*SIM_NODAL)
    rc, out, results = mpirun(ranks, "nodal", s.port, layout, tmp=str(tmp_path))
    assert rc == 0, out
    src, _ = s.finish()
    assert src == 0, s.stderr()
    assert open(s.record_path).read() == expected
    assert sum(r["nodes"] for r in results) >= NODES
    assert same_everywhere(results, "global_nodes") == NODES
    # Every rank saw the same steps, and the solver's labels of its own nodes.
    steps = [[row[:3] for row in r["seen"]] for r in results]
    assert all(st == steps[0] for st in steps) and len(steps[0]) == 6
    for r in results:
        mine = [int(i) for i in partition.layout(layout, r["rank"], ranks)]
        for row in r["seen"]:
            assert row[4] == [1000 + g for g in mine]
    assert same_everywhere(results, "end") == [3, 0, int(korvo.ES_ABORT)]
    after = same_everywhere(results, "after_end")
    assert after[0] == "CouplingError" and after[1] == "the run has ended: the solver ended the run (ABORT)"
    assert results[0]["repr"].startswith("<korvo.mpi.Nodal 127.0.0.1:%d rank=0/%d root=0 " % (s.port, ranks))


@pytest.mark.parametrize("ranks", [1, 3, 4])
def test_modal_shares_are_summed_to_the_serial_couplings_record(sim, tmp_path, ranks):
    expected = serial_modal(sim)
    s = sim(*SIM_MODAL)
    rc, out, results = mpirun(ranks, "modal", s.port, tmp=str(tmp_path))
    assert rc == 0, out
    assert s.finish()[0] == 0, s.stderr()
    assert open(s.record_path).read() == expected
    assert same_everywhere(results, "end") == [3, 0]


@pytest.mark.parametrize("ranks", [1, 3])
def test_calls_out_of_order_are_refused_on_every_rank_and_the_record_is_unchanged(sim, tmp_path, ranks):
    s0 = sim(*SIM_NODAL)
    rc, out, _ = mpirun(ranks, "nodal", s0.port, "strided", tmp=str(tmp_path / "plain"))
    assert rc == 0, out
    assert s0.finish()[0] == 0
    s = sim(*SIM_NODAL)
    rc, out, results = mpirun(ranks, "order", s.port, tmp=str(tmp_path))
    assert rc == 0, out
    assert s.finish()[0] == 0, s.stderr()
    assert open(s.record_path).read() == open(s0.record_path).read()
    refused = same_everywhere(results, "refused")
    first = ["CallOrderError", "put_forces: no motion received yet (call get_motion first)", None]
    unanswered = ["CallOrderError",
                  "get_motion: the motion received last has not been answered (call put_forces first)", None]
    twice = ["CallOrderError", "put_forces: no motion received since the last put_forces", None]
    assert refused == [first] + [unanswered, twice, twice] * 3


@pytest.mark.parametrize("ranks", [2, 4])
@pytest.mark.parametrize("fault", ["none", "--close-mid-block"])
def test_orderly_end_and_cut_link_are_told_apart_on_every_rank(sim, tmp_path, ranks, fault):
    s = sim("--nodes", NODES, *([] if fault == "none" else [fault]))
    rc, out, results = mpirun(ranks, "end", s.port, tmp=str(tmp_path))
    assert rc == 0, out
    s.finish()
    how = same_everywhere(results, "how")
    after = same_everywhere(results, "after")
    if fault == "none":
        assert how == ["end"]
        assert after[:2] == ["CouplingError", "the run has ended: the solver ended the run (ABORT)"]
    else:
        assert how[0] == "CouplingError" and how[1], how
        assert after[:2] == ["CouplingError", "the run has ended: " + how[1]]
    assert same_everywhere(results, "closed")[:2] == ["CouplingError", "the coupling is closed"]
    assert results[0]["repr"].endswith(" closed>") or " ended" in results[0]["repr"]


@pytest.mark.parametrize("ranks", [1, 3])
def test_refused_negotiation_is_the_same_coupling_error_on_every_rank(sim, tmp_path, ranks):
    s = sim("--nodes", NODES)  # no labels: the request differs
    rc, out, results = mpirun(ranks, "refused", s.port, tmp=str(tmp_path))
    assert rc == 0, out
    s.finish()
    kind, msg, code = same_everywhere(results, "failure")
    assert kind == "CouplingError" and code is None
    assert msg.startswith("the solver refused: 7 nodes, orientation matrix, labels (flag word 0x"), msg


def test_set_up_failures_name_the_cause_on_every_rank(sim, tmp_path):
    port = unused_port()
    rc, out, results = mpirun(3, "no-solver", port, tmp=str(tmp_path / "a"))
    assert rc == 0, out
    kind, msg, code = same_everywhere(results, "failure")
    assert kind == "CouplingError" and code == 10061, (kind, msg, code)
    s = sim("--nodes", NODES)
    rc, out, results = mpirun(3, "bad-index", s.port, tmp=str(tmp_path / "b"))
    assert rc == 0, out
    s.kill()
    kind, msg, code = same_everywhere(results, "failure")
    assert kind == "CouplingError" and code is None
    assert msg == ("kvc_mpi: rank 0: global index 6 of its node 1 cannot be held: the ranks hold 6 nodes in all, "
                   "so the global indices run from 0 to 5"), msg


def test_bad_arguments_are_refused_before_anything_is_sent(tmp_path):
    port = unused_port()
    rc, out, results = mpirun(2, "bad-arguments", port, tmp=str(tmp_path))
    assert rc == 0, out
    index = "global_index must be None or a sequence of ints from 0 to 4294967294, one per node"
    assert same_everywhere(results, "refused") == [
        ["TypeError", "comm must be an mpi4py communicator (mpi4py.MPI.Comm), not NoneType"],
        ["ValueError", index + ", not -1"],
        ["ValueError", index],
        ["ValueError", "nodes is 3 but global_index gives 2"],
        ["ValueError", "give global_index, or nodes (this rank's count) without it"],
        ["ValueError", "port must be from 1 to 65535, not 0"],
        ["ValueError", 'rot must be "mat", "theta", "euler123" or "none", not "quat"'],
        ["ValueError", "keepalive's interval must be from 1 to 32767 seconds, not 0"],
        ["ValueError", "timeout must be a number of seconds, not nan"],
    ]


@pytest.mark.parametrize("ranks", [2, 3])
def test_a_bad_argument_on_one_rank_is_the_same_error_on_every_rank(tmp_path, ranks):
    rc, out, results = mpirun(ranks, "bad-argument-on-one-rank", unused_port(), tmp=str(tmp_path))
    assert rc == 0, out
    on = " (on rank %d)" % (ranks - 1)
    assert same_everywhere(results, "refused") == [
        ["ValueError", "global_index must be None or a sequence of ints from 0 to 4294967294, one per node, not -1" + on],
        ["ValueError", "timeout must be a number of seconds, not nan" + on],
        ["TypeError", "keepalive must be True, False or (idle, interval, count), not bytes" + on],
        ["ValueError", "give global_index, or nodes (this rank's count) without it" + on],
        ["TypeError", "port must be an int, not str" + on],
        ["ValueError", "root is beyond any that can be, 1180591620717411303424" + on],
        ["TypeError", "timeout must be a number, not str" + on],
        ["ValueError", "modes must be from 0 to 4294967295, not 4294967296" + on],
    ]


@pytest.mark.parametrize("ranks", [2, 3])
def test_ranks_that_make_different_calls_get_the_same_coupling_error(sim, tmp_path, ranks):
    s = sim("--nodes", NODES)
    rc, out, results = mpirun(ranks, "not-in-step", s.port, tmp=str(tmp_path))
    assert rc == 0, out
    s.kill()
    kind, msg, _ = same_everywhere(results, "failure")
    assert kind == "CouplingError"
    assert msg == "kvc_mpi: the ranks are not in step: some receive the motion while others send loads"
    assert same_everywhere(results, "after")[:2] == ["CouplingError", "the run has ended: " + msg]


def doc_example():
    """The first python block after the section on korvo.mpi in docs/python.md."""
    doc = os.path.join(os.environ.get("KORVO_SOURCE_DIR", os.path.dirname(os.path.dirname(HERE))), "docs",
                       "python.md")
    text = open(doc, encoding="utf-8").read()
    after = text[text.index("## Over MPI: `korvo.mpi`"):]
    start = after.index("```python\n") + len("```python\n")
    return after[start:after.index("```\n", start)]


@pytest.mark.parametrize("ranks", [1, 3])
def test_the_documented_partitioned_loop_delivers_every_load(sim, tmp_path, ranks):
    script = tmp_path / "partitioned.py"
    script.write_text(doc_example())
    s = sim("--nodes", 5, "--refnode", "--steps", 3)
    cmd, env = mpiexec(ranks, str(script), "127.0.0.1", s.port, 5)
    p = subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                       timeout=LIMIT + 30, stdin=subprocess.DEVNULL)
    assert p.returncode == 0 and p.stdout == "", p.stdout
    rc, rec = s.finish()
    assert rc == 0 and rec.end == "done", s.stderr()
    assert rec.commands == ["REGULAR_DATA_AND_GOTO_NEXT_STEP"] * 3
    for m in range(3):
        f = -50.0 * rec["k_node_xp"][m]
        np.testing.assert_array_equal(rec["node_f"][m], f)
        np.testing.assert_allclose(rec["ref_f"][m], f.sum(axis=0), rtol=1e-14, atol=1e-14)


def test_the_documented_partitioned_loop_reports_a_missing_solver_once(tmp_path):
    script = tmp_path / "partitioned.py"
    script.write_text(doc_example().replace("port, mine,", "port, mine, timeout=0,"))
    cmd, env = mpiexec(3, str(script), "127.0.0.1", unused_port(), 5)
    p = subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                       timeout=LIMIT + 30, stdin=subprocess.DEVNULL)
    assert p.returncode != 0
    lines = [line for line in p.stdout.splitlines() if line.startswith("coupling failed:")]
    assert lines == ["coupling failed: unable to connect to peer (10061: Connection refused)"], p.stdout
