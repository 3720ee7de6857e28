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
import korvo.plot
import korvo.record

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


# Rows drawn: loads on the left, the motion sent (the conftest's korvosim
# records it) beside them; the picture's size follows the rows.
@pytest.mark.parametrize("run, rows", [
    (nodal_run, [("ref_f", "k_ref_x"), ("ref_m", "k_ref_r"), ("node_f", "k_node_x"), ("node_m", "k_node_r")]),
    (modal_run, [("mode_p", "k_mode_q")]),
], ids=["nodal", "modal"])
def test_plot_of_a_run_is_a_png_with_a_row_per_kind_of_load_and_the_motion_beside(sim, tmp_path, run, rows):
    record = run(sim)
    assert korvo.plot.layout(korvo.record.read(record)) == rows
    out = tmp_path / "run.png"
    r = plot(record, "-o", out)
    assert r.returncode == 0, r.stderr
    assert r.stdout == "%s\n" % out
    pixels = image(out)
    width, height = korvo.plot.figure_size(len(rows), 2)
    assert pixels.shape[:2] == (int(round(100 * height)), int(round(100 * width)))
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
                             "korvo.plot: the record has no loads or motion to draw"),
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


def write_nodal(path, nodes, iterations, nan_node=None):
    """A record of a nodal run with the motion sent: iterations[s] messages
    in step s, every one with loads and kinematics."""
    lines = ["negotiation flags 0x20a count %d answer OK" % nodes]
    for s, count in enumerate(iterations):
        for i in range(count):
            last = i == count - 1
            lines.append("step %d iter %d cmd %s" % (s, i, "REGULAR_DATA_AND_GOTO_NEXT_STEP" if last else "REGULAR_DATA"))
            for k in range(nodes):
                lines.append("k_node_x %d %r %r %r" % (k, k + 0.01 * s, 0.5 * k, 0.02 * s * s))
            for k in range(nodes):
                f = "nan" if k == nan_node else repr(10.0 * k + s + 0.1 * i)
                lines.append("node_f %d %s %r %r" % (k, f, -1.0 * k, 0.5 * s))
    path.write_text("\n".join(lines) + "\nend done\n")
    return path


def titles(fig):
    return [ax.get_title(loc="left") for ax in fig.axes if ax.get_title(loc="left")]


def legend_texts(ax):
    return [t.get_text() for t in ax.get_legend().get_texts()]


def test_time_is_on_the_x_axis_with_the_iterations_of_each_step_leading_up_to_it(tmp_path):
    rec = korvo.record.read(write_nodal(tmp_path / "r.txt", 2, [3, 1, 2]))
    for dt, scale in ((None, lambda x: x), (0.1, lambda x: (np.asarray(x) + 1) * 0.1)):
        fig = korvo.plot.figure(rec, dt=dt)
        force = fig.axes[0]
        np.testing.assert_allclose(force.get_lines()[0].get_xdata(), scale([-2 / 3, -1 / 3, 0, 1, 1.5, 2]))
        foot = [ax for ax in fig.axes if ax.get_ylabel() == "iterations"]
        assert len(foot) == 2, "a panel of iterations under each column"
        assert [p.get_height() for p in foot[0].patches] == [3, 1, 2]
        np.testing.assert_allclose([p.get_x() + p.get_width() / 2 for p in foot[0].patches], scale([0, 1, 2]))
        assert ("time step" if dt is None else "time t") in foot[0].get_xlabel()
    # The motion beside the loads: displacement from the first message.
    motion = fig.axes[1]
    assert motion.get_title(loc="left") == "node displacements from the first message"
    np.testing.assert_allclose(motion.get_lines()[0].get_ydata(), [0, 0, 0, 0.01, 0.02, 0.02])


def test_nodes_are_chosen_and_the_legend_stays_readable(tmp_path):
    rec = korvo.record.read(write_nodal(tmp_path / "r.txt", 30, [1, 1], nan_node=3))
    # Without --nodes: eight of thirty, spread evenly, the first and the last among them.
    fig = korvo.plot.figure(rec)
    assert titles(fig)[0] == "node forces (8 of 30 nodes)"
    assert legend_texts(fig.axes[0]) == ["node %d" % k for k in (0, 4, 8, 12, 17, 21, 25, 29)] + ["x", "y", "z"]
    # Chosen: one colour per node in both panels, a style per component;
    # a NaN load leaves its line empty.
    fig = korvo.plot.figure(rec, nodes=[0, 3, 7])
    assert titles(fig)[:2] == ["node forces (nodes 0, 3, 7 of 30)", "node displacements from the first message "
                               "(nodes 0, 3, 7 of 30)"]
    assert legend_texts(fig.axes[0]) == ["node 0", "node 3", "node 7", "x", "y", "z"]
    lines = fig.axes[0].get_lines()
    assert len(lines) == 9 and [l.get_color() for l in lines[::3]] == [l.get_color() for l in fig.axes[1].get_lines()[::3]]
    assert len(lines[3].get_xdata()) == 0 and len(lines[4].get_xdata()) == 2
    # Many nodes: a colour scale instead of an entry per node.
    fig = korvo.plot.figure(rec, nodes=list(range(20)))
    assert legend_texts(fig.axes[0]) == ["x", "y", "z"]
    assert any(ax.get_ylabel() == "node" for ax in fig.axes[0].child_axes)
    assert len({l.get_color() for l in fig.axes[0].get_lines()}) == 20


def test_plot_takes_nodes_modes_and_dt_from_the_command_line(tmp_path):
    record = write_nodal(tmp_path / "r.txt", 10, [2, 2, 2])
    out = tmp_path / "r.png"
    r = plot(record, "--nodes", "0,3,7-9", "--dt", "0.05", "--max-lines", "3")
    assert r.returncode == 0, r.stderr
    assert r.stdout == "%s\n" % out
    image(out)


# A bad option is refused with the usage (status 2); a node or mode the
# record lacks after it is read (status 1); no picture either way.
BAD_OPTIONS = {
    "nodes not numbers": (["--nodes", "a"], 2, "argument --nodes: 'a' is not a list of numbers from 0 such as 0,3,7"),
    "nodes with an empty entry": (["--nodes", "1,,2"], 2, "argument --nodes: '1,,2' is not a list"),
    "negative node": (["--nodes", "-1"], 2, "argument --nodes: '-1' is not a list"),
    "range backwards": (["--nodes", "3-1"], 2, "argument --nodes: '3-1' is not a list"),
    "node with a dot": (["--nodes", "1.5"], 2, "argument --nodes: '1.5' is not a list"),
    "modes not numbers": (["--modes", "0,x"], 2, "argument --modes: '0,x' is not a list"),
    "max-lines zero": (["--max-lines", "0"], 2, "argument --max-lines: '0' is not a whole number of at least 1"),
    "dt zero": (["--dt", "0"], 2, "argument --dt: '0' is not a positive number of seconds"),
    "dt not a number": (["--dt", "soon"], 2, "argument --dt: 'soon' is not a positive number of seconds"),
    "dt nan": (["--dt", "nan"], 2, "argument --dt: 'nan' is not a positive number of seconds"),
    "node beyond the record": (["--nodes", "2,12,40"], 1, "korvo.plot: --nodes 12,40: the record has nodes 0 to 9\n"),
    "modes of a nodal record": (["--modes", "0"], 1, "korvo.plot: --modes: the record has no modes\n"),
}


@pytest.mark.parametrize("case", BAD_OPTIONS.values(), ids=BAD_OPTIONS.keys())
def test_plot_refuses_a_bad_option_with_a_clear_message(tmp_path, case):
    options, status, message = case
    record = write_nodal(tmp_path / "r.txt", 10, [1])
    r = plot(record, "-o", tmp_path / "out.png", *options)
    assert r.returncode == status, r.stderr
    assert message in r.stderr
    if status == 2:
        assert r.stderr.startswith("usage: python3 -m korvo.plot")
    assert r.stdout == "" and not (tmp_path / "out.png").exists()


def prescribed_run(sim, rot, steps=40):
    """A run of korvosim's prescribed turn, the orientation sent in the given form."""
    s = sim("--nodes", 2, "--refnode", "--rot", rot, "--steps", steps, "--omega", "0.5,-2,3")
    with korvo.Nodal("127.0.0.1", s.port, 2, refnode=True, rot=rot, data_and_next=True) as c:
        while c.get_motion():
            c.put_forces(last=True)
    assert s.finish()[0] == 0
    return korvo.record.read(s.record_path)


def test_orientation_is_drawn_alike_in_every_form_korvosim_sends_and_goes_on_past_a_half_turn(sim):
    drawn = {}
    for rot in ("mat", "theta", "euler123"):
        fig = korvo.plot.figure(prescribed_run(sim, rot))
        panel = next(ax for ax in fig.axes if ax.get_title(loc="left").startswith("node orientations"))
        assert panel.get_title(loc="left") == "node orientations from the first message, rotation vector"
        drawn[rot] = np.array([line.get_ydata() for line in panel.get_lines()])
    np.testing.assert_allclose(drawn["theta"], drawn["mat"], atol=1e-9)
    np.testing.assert_allclose(drawn["euler123"], drawn["mat"], atol=1e-9)
    # A turn about a fixed axis (rad/s 0.5,-2,3) from the first message:
    # the vector grows along it, past pi, without a jump.
    x, y, z = drawn["mat"][:3]
    t = np.arange(40) * 0.05
    np.testing.assert_allclose(np.stack([x, y, z], axis=1), np.outer(t, [0.5, -2, 3]), atol=1e-9)
    assert np.linalg.norm([x[-1], y[-1], z[-1]]) > np.pi


def test_a_long_run_draws_its_iterations_as_one_outline(tmp_path):
    """600 steps: one filled outline instead of 600 bars (each bar is an
    artist; 20 000 of them took half a minute)."""
    rec = korvo.record.read(write_nodal(tmp_path / "r.txt", 1, [1, 2] * 300))
    foot = [ax for ax in korvo.plot.figure(rec).axes if ax.get_ylabel() == "iterations"]
    assert [len(ax.patches) for ax in foot] == [1, 1]
    np.testing.assert_allclose(foot[0].patches[0].get_path().get_extents().bounds, [-0.5, 0, 600, 2])
