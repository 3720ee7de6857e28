"""korvo.record.read of a record that korvosim is still writing: a reader
that polls a real run's record of large messages, which reach the file in
pieces, only ever gets whole messages of the final record, every number
the final one."""

import hashlib
import io
import os
import subprocess
import sys

import numpy as np

import korvo.record

from conftest import WAIT

NODES, STEPS = 500, 100

# The peer, in a process of its own so that the reader in the test's
# process polls as fast as it can: loads that differ in every message, two
# iterations a step.
PEER = """
import sys
import numpy as np
import korvo
port, nodes = int(sys.argv[1]), int(sys.argv[2])
rng = np.random.default_rng(7)
with korvo.Nodal("127.0.0.1", port, nodes) as c:
    message = 0
    while c.get_motion():
        c.f[:] = rng.standard_normal((nodes, 3))
        c.m[:] = rng.standard_normal((nodes, 3))
        message += 1
        c.put_forces(last=message % 2 == 0)
"""


def digest(steps, iterations, commands, items):
    """One hash of a record's messages: items is {name: (array, present)}."""
    h = hashlib.sha256()
    h.update(np.ascontiguousarray(steps, dtype=np.int64).tobytes())
    h.update(np.ascontiguousarray(iterations, dtype=np.int64).tobytes())
    h.update(repr(commands).encode())
    for name in sorted(items):
        values, present = items[name]
        h.update(name.encode() + repr(values.shape).encode())
        h.update(np.ascontiguousarray(values).view(np.uint64).tobytes())
        h.update(np.ascontiguousarray(present).tobytes())
    return h.hexdigest()


def messages_of(rec, first, count):
    """The digest of count messages of rec from message first on, with the
    items they have."""
    part = slice(first, first + count)
    items = {k: (rec[k][part], rec.present[k][part]) for k in rec.items if rec.present[k][part].any()}
    return digest(rec.steps[part], rec.iterations[part], rec.commands[part], items)


# The reader polls the record as fast as it can: the whole record up to
# WHOLE_UP_TO bytes, then its end: the negotiation and dt lines and the
# text from the first step line of its last TAIL bytes on (more than two
# messages).
TAIL, WHOLE_UP_TO = 600000, 2000000


def test_a_record_polled_while_korvosim_writes_it_gives_only_whole_messages_of_the_final_record(sim, record_property):
    s = sim("--nodes", NODES, "--steps", STEPS, "--no-progress")
    peer = subprocess.Popen([sys.executable, "-c", PEER, str(s.port), str(NODES)], stdin=subprocess.DEVNULL)
    views = []      # (where the text read began, where it ended, with a line end?, messages, end, digest)
    header = None
    try:
        with open(s.record_path, "rb") as f:
            while s.proc.poll() is None:
                size = os.fstat(f.fileno()).st_size
                start = 0 if size <= WHOLE_UP_TO else size - TAIL
                data = os.pread(f.fileno(), max(size - start, 0) + TAIL, start)
                if header is None:
                    first = data.find(b"\nstep ") + 1 if start == 0 else 0
                    if first == 0:
                        continue
                    header = data[:first]
                skip = 0 if start == 0 else data.find(b"\nstep ") + 1
                if start and skip == 0:
                    continue
                rec = korvo.record.read(io.BytesIO(header + data[skip:] if start else data))
                items = {k: (rec[k], rec.present[k]) for k in rec.items}
                views.append((start + skip, start + len(data), data.endswith(b"\n"), len(rec), rec.end,
                              digest(rec.steps, rec.iterations, rec.commands, items)))
        assert peer.wait(WAIT) == 0
    finally:
        if peer.poll() is None:
            peer.kill()
            peer.wait()
    rc, final = s.finish()
    assert rc == 0, s.stderr()
    assert final.end == "done" and len(final) == 2 * STEPS
    with open(s.record_path, "rb") as f:
        text = f.read()
    # Where each message begins; a view that saw the text end anywhere but
    # at a message's beginning or the record's end caught a message being
    # written.
    message_at = {}
    ends = {len(text)}
    at = 0
    for line in text.splitlines(True):
        if line.startswith(b"step "):
            message_at[at] = len(message_at)
        if line.startswith((b"step ", b"end ")):
            ends.add(at)
        at += len(line)
    expected = {}
    inside = at_a_line_end = 0
    for begin, seen, line_end, messages, end, got in views:
        first = 0 if begin == 0 else message_at[begin]
        assert first + messages <= len(final) and end in (None, final.end)
        assert end is None or first + messages == len(final)
        if (first, messages) not in expected:
            expected[first, messages] = messages_of(final, first, messages)
        assert got == expected[first, messages], "the view of bytes %d to %d (%d messages) differs from the final " \
            "record" % (begin, seen, messages)
        if seen not in ends:
            inside += 1
            at_a_line_end += line_end
    # How often the reader caught a message being written, and how often
    # at one of its line ends, where a message that is not whole would
    # have passed for one without the rule.
    record_property("views", len(views))
    record_property("views_inside_a_message", inside)
    record_property("of_them_at_a_line_end", at_a_line_end)
