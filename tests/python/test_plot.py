"""python3 -m korvo.plot: a PNG of a real run's record, with one panel per
kind of load (and the modal coordinates when recorded), written where asked
and its path printed; unreadable records and records without loads are
refused with a message and status 1."""

import subprocess
import sys

import matplotlib.image
import numpy as np
import pytest

import korvo

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def plot(*args):
    return subprocess.run([sys.executable, "-m", "korvo.plot"] + [str(a) for a in args], capture_output=True,
                          text=True, stdin=subprocess.DEVNULL, timeout=120)


def image(path):
    with open(path, "rb") as f:
        assert f.read(8) == PNG_SIGNATURE
    return matplotlib.image.imread(str(path))


def nodal_run(sim):
    s = sim("--nodes", 3, "--refnode", "--steps", 3)
    with korvo.Nodal("127.0.0.1", s.port, 3, refnode=True) as c:
        n = 0
        while c.get_motion():
            c.f[:] = c.x * (n + 1)
            c.m[:] = c.omega
            c.ref.f[:] = [n, -n, 1]
            n += 1
            c.put_forces(last=n % 2 == 0)
    assert s.finish()[0] == 0
    return s.record_path


def modal_run(sim):
    s = sim("--modes", 3, "--steps", 4)
    with korvo.Modal("127.0.0.1", s.port, 3, data_and_next=True) as c:
        while c.get_motion():
            c.p[:] = -2.0 * c.q
            c.put_forces(last=True)
    assert s.finish()[0] == 0
    return s.record_path


# Panels drawn: reference force and moment, node forces and moments; modal:
# generalised forces and the coordinates sent.  Each panel is 2.6 in high
# at 100 dpi, plus 1.2 in for the title and the axis.
@pytest.mark.parametrize("run, panels", [(nodal_run, 4), (modal_run, 2)], ids=["nodal", "modal"])
def test_plot_of_a_run_is_a_png_with_a_panel_per_kind_of_load(sim, tmp_path, run, panels):
    record = run(sim)
    out = tmp_path / "run.png"
    r = plot(record, "-o", out)
    assert r.returncode == 0, r.stderr
    assert r.stdout == "%s\n" % out
    pixels = image(out)
    assert pixels.shape[0] == int(round(100 * (1.2 + 2.6 * panels)))
    assert len(np.unique(pixels.reshape(-1, pixels.shape[2]), axis=0)) > 20, "something is drawn"


def test_plot_goes_beside_the_record_by_default(sim):
    record = modal_run(sim)
    r = plot(record)
    assert r.returncode == 0, r.stderr
    expected = record.rsplit(".", 1)[0] + ".png"
    assert r.stdout == expected + "\n"
    image(expected)


BAD = {
    "missing record": (lambda d: d / "none.txt", "korvo.plot: [Errno 2] No such file or directory"),
    "record without loads": (lambda d: write(d / "refused.txt", "negotiation flags 0x2 count 2 answer ABORT\n"
                                                                "end refused\n"),
                             "korvo.plot: the record has no loads to draw"),
    "unreadable record": (lambda d: write(d / "bad.txt", "step 0 iter zero cmd REGULAR_DATA\n"),
                          "korvo.plot: %s/bad.txt:1: bad step or iteration number"),
}


def write(path, text):
    path.write_text(text)
    return path


@pytest.mark.parametrize("case", BAD.values(), ids=BAD.keys())
def test_plot_refuses_what_it_cannot_draw(tmp_path, case):
    make, message = case
    record = make(tmp_path)
    r = plot(record, "-o", tmp_path / "out.png")
    assert r.returncode == 1
    assert r.stderr.startswith(message.replace("%s", str(tmp_path))), r.stderr
    assert not (tmp_path / "out.png").exists()
