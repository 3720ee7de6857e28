"""record_read.py: how fast korvo.record.read reads a large korvosim record,
against the line-by-line reader of the same module, in the same run.

The records are real: korvosim --record-sent serves a Python peer with the
largest nodal layout (reference node, labels, accelerations, orientation
matrix), 20 steps of 2 iterations, the peer answering loads of 1e-2 to 1e5
in magnitude with data-and-next, so that every one of the 40 messages has
loads and kinematics.  Each record is read in both number forms korvosim
has written: 17 significant digits (%.17g) and the shortest text that
reads back exactly (the record rewritten from its own doubles), and both
readers must give the same doubles bit for bit before anything is timed.

Run by `make bench` (build/bin/bench_record_read); the environment gives the
build's programs (KORVO_BIN_DIR) and package (PYTHONPATH).  Prints one row
per record: its size, the median and best read times over the repetitions,
MB/s (10^6 bytes per second, of the median), the line reader's time and the
ratio of the two.  Target: at least 100 MB/s.

Then the time to refuse a record whose one line holds a long word that is
no number (a megabyte of digits and a letter, and four times that), which
must grow with the word's length, not with its square: the refusal's
MB/s stays about the same.
"""

import argparse
import io
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

import korvo
import korvo.record


def make_record(path, nodes, steps, seed=22):
    """korvosim's record of a run of the largest nodal layout."""
    korvosim = os.path.join(os.environ.get("KORVO_BIN_DIR", "build/bin"), "korvosim")
    sim = subprocess.Popen([korvosim, "tcp", "--port", "0", "--record", path, "--record-sent", "--nodes", str(nodes),
                            "--refnode", "--labels", "--accels", "--steps", str(steps), "--timeout", "60"],
                           stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True)
    port = int(sim.stdout.readline().rsplit(":", 1)[1])
    rng = np.random.default_rng(seed)
    with korvo.Nodal("127.0.0.1", port, nodes, refnode=True, labels=True, accels=True, data_and_next=True) as c:
        message = 0
        while c.get_motion():
            c.f[:] = rng.standard_normal((nodes, 3)) * 10.0 ** rng.uniform(-2, 5, (nodes, 3))
            c.m[:] = rng.standard_normal((nodes, 3)) * 10.0 ** rng.uniform(-2, 5, (nodes, 3))
            c.ref.f[:] = rng.standard_normal(3)
            message += 1
            c.put_forces(last=message % 2 == 0)
    if sim.wait(60) != 0:
        sys.exit("bench_record_read: korvosim failed")


def rewrite(source, target, form):
    """The record with every real in the given form: '%.17g' or 'shortest'."""
    def text(v):
        if form == "%.17g":
            return "%.17g" % v
        r = repr(v)
        return r[:-2] if r.endswith(".0") else r

    with open(source) as f, open(target, "w") as out:
        for line in f:
            w = line.split()
            if w[0] not in ("negotiation", "step", "end", "korvosim:") and not w[0].endswith("label"):
                line = " ".join(w[:2] + [text(float(v)) for v in w[2:]]) + "\n"
            out.write(line)


def same(a, b):
    """Whether two Records hold the same doubles, bit for bit."""
    if a.commands != b.commands or a.items.keys() != b.items.keys() or a.end != b.end:
        return False
    return all(np.array_equal(a[k].view(np.uint64), b[k].view(np.uint64))
               and np.array_equal(a.present[k], b.present[k]) for k in a.items)


def line_reader(path):
    with open(path, encoding="utf-8") as f:
        return korvo.record._parse_lines(f.read().splitlines(), path)


def timed(fn, path, repetitions):
    times = []
    for _ in range(repetitions):
        t = time.perf_counter()
        fn(path)
        times.append(time.perf_counter() - t)
    return times


def refusals(repetitions):
    """Rows of the time to refuse a long word that is no number."""
    for megabytes in (1, 4):
        data = b"step 0 iter 0 cmd REGULAR_DATA\nnode_f 0 " + b"1" * (megabytes << 20) + b"x 2 3\n"
        times = []
        for _ in range(repetitions):
            t = time.perf_counter()
            try:
                korvo.record.read(io.BytesIO(data))
                sys.exit("bench_record_read: a word that is no number was taken")
            except korvo.record.RecordError:
                pass
            times.append(time.perf_counter() - t)
        median = statistics.median(times)
        print("%-28s %9.1f %10.3f %10.3f %8.1f" % ("refused: %d MB word" % megabytes, len(data) / 1e6, median,
                                                  min(times), len(data) / median / 1e6))


def main():
    parser = argparse.ArgumentParser(description="Times korvo.record.read on large korvosim records.")
    parser.add_argument("--nodes", default="2000,5000", help="node counts of the records (default 2000,5000)")
    parser.add_argument("--repetitions", type=int, default=9, help="reads of each record (default 9)")
    args = parser.parse_args()
    print("%-28s %9s %10s %10s %8s %12s %8s" % ("record", "MB", "median s", "best s", "MB/s", "lines s", "ratio"))
    with tempfile.TemporaryDirectory(prefix="bench_record_read.") as d:
        for nodes in [int(n) for n in args.nodes.split(",")]:
            recorded = os.path.join(d, "record-%d.txt" % nodes)
            make_record(recorded, nodes, 20)
            for form in ("%.17g", "shortest"):
                path = os.path.join(d, "record-%d-%s.txt" % (nodes, form.strip("%.")))
                rewrite(recorded, path, form)
                size = os.path.getsize(path)
                if not same(korvo.record.read(path), line_reader(path)):
                    sys.exit("bench_record_read: the readers disagree on %s" % path)
                fast = timed(korvo.record.read, path, args.repetitions)
                lines = timed(line_reader, path, 3)
                median = statistics.median(fast)
                print("%-28s %9.1f %10.3f %10.3f %8.1f %12.3f %8.1f" % (
                    "%d nodes x 40, %s" % (nodes, form), size / 1e6, median, min(fast), size / median / 1e6,
                    statistics.median(lines), statistics.median(lines) / median))
                os.remove(path)
            os.remove(recorded)
    refusals(min(args.repetitions, 5))


if __name__ == "__main__":
    main()
