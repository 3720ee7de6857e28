"""python3 -m korvo.plot: a PNG of a real run's record, with one panel per
kind of load (and the modal coordinates when recorded), written where asked
and its path printed; unreadable records and records without loads are
refused with a message and status 1."""

import io
import subprocess
import sys

import matplotlib.image
import numpy as np
import pytest

import korvo
import korvo.rotation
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
    (nodal_run, [("ref_f", "k_ref_x"), ("ref_m", "k_ref_r"), (None, "k_ref_omega"), ("node_f", "k_node_x"),
                 ("node_m", "k_node_r"), (None, "k_node_omega")]),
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
    # matplotlib cuts the size in pixels to a whole number: 16.9 in is 1689 px.
    np.testing.assert_allclose(pixels.shape[:2], (100 * height, 100 * width), atol=1)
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
    "nodes beyond any picture": (["--nodes", "0-100000000"], 2, "argument --nodes: '0-100000000' names 100000001; "
                                                                "at most 1000 can be drawn"),
    "nodes overlapping": (["--nodes", "0-600,300-1000"], 2, "names 1001; at most 1000"),
    "modes beyond any picture": (["--modes", "5,0-10000000"], 2, "argument --modes: '5,0-10000000' names 10000001"),
    "dt overflowing the times": (["--dt", "1e308"], 2, "argument --dt: the time step 1e+308 s puts the record's last "
                                                       "steps beyond 1e+300 s"),
    "from not a number": (["--from", "soon"], 2, "argument --from: 'soon' is not a number from -1e+300 to 1e+300"),
    "to infinite": (["--to", "inf"], 2, "argument --to: 'inf' is not a number"),
    "from huge": (["--from", "1e308"], 2, "argument --from: '1e308' is not a number"),
    "window backwards": (["--from", "2", "--to", "1"], 2, "argument --to: 1.0 is not after --from 2.0"),
    "window empty": (["--from", "0.5", "--to", "0.7"], 1, "korvo.plot: --from 0.5 --to 0.7: the record has no "
                                                          "message there (its messages are at 0 to 0 steps)\n"),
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
        assert panel.get_title(loc="left") == "node orientations: turn from the first message (global axes)"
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


def rigid_run(sim, inertia, dt, steps, r0, moment):
    """A run of korvosim's rigid body (the reference node alone), the peer
    sending moment(t, R, w) once per step."""
    s = sim("--nodes", 0, "--refnode", "--dynamics", "rigid", "--inertia", inertia, "--dt", dt, "--steps", steps,
            "--r0", r0, "--x0", "0,0,0")
    with korvo.Nodal("127.0.0.1", s.port, 0, refnode=True) as c:
        n = 0
        while c.get_motion():
            c.ref.m[:] = moment(n * dt, c.ref.r, c.ref.omega)
            n += 1
            c.put_forces(last=True)
    assert s.finish()[0] == 0
    return korvo.record.read(s.record_path)


def tennis_racket(sim):
    """Spun up about the axis of the middle moment of inertia, with a
    little about another: the spin axis flips over and back."""
    rec = rigid_run(sim, "1,2,3", 0.01, 1500, "euler123:0,0,0",
                    lambda t, r, w: r @ [0.01, 10, 0] if t < 0.5 else [0, 0, 0])
    body = np.einsum("mji,mj->mi", rec["k_ref_r"], rec["k_ref_omega"])
    assert body[60, 1] > 2.4 and body[-300:, 1].min() < -2.4, "the spin has flipped"
    return rec


def heavy_top(sim):
    """A top spun up to 20 rad/s about its axis, tilted by 0.3 rad, whose
    weight (1 kg, 0.5 m above the tip) turns it about the vertical."""
    return rigid_run(sim, "2,2,1", 0.005, 2000, "euler123:0.3,0,0",
                     lambda t, r, w: np.cross(r @ [0, 0, 0.5], [0, 0, -9.81]) + (r @ [0, 0, 80] if t < 0.25 else 0))


def wobbling_spin(_sim):
    """A hand-made record: a rotation vector growing past two whole turns
    while its axis wobbles, so that the turn passes a whole one near, but
    not through, the axis it came along."""
    t = np.linspace(0, 1, 400)
    axis = np.stack([np.ones_like(t), 0.3 * np.sin(9 * t), 0.2 * np.cos(7 * t)], axis=1)
    theta = 4.5 * np.pi * t[:, None] * axis / np.linalg.norm(axis, axis=1, keepdims=True)
    r = korvo.rotation.theta_to_mat(theta)
    lines = ["negotiation flags 0x6 count 0 answer OK"]
    for s in range(len(t)):
        lines += ["step %d iter 0 cmd REGULAR_DATA_AND_GOTO_NEXT_STEP" % s,
                  "k_ref_r 0 " + " ".join(repr(v) for v in r[s].T.ravel())]
    return korvo.record.read(io.StringIO("\n".join(lines) + "\nend done\n"))


def own_turns(r):
    """Each message's turn from the one before, in radians."""
    relative = r[1:] @ np.swapaxes(r[:-1], -1, -2)
    return np.arccos(np.clip((np.trace(relative, axis1=-2, axis2=-1) - 1) / 2, -1, 1))


@pytest.mark.parametrize("run", [wobbling_spin, tennis_racket, heavy_top], ids=["wobbling spin", "tennis racket",
                                                                               "heavy top"])
def test_a_turn_is_drawn_without_a_jump_larger_than_the_turn_of_its_step(sim, run):
    rec = run(sim)
    fig = korvo.plot.figure(rec)
    panel = next(ax for ax in fig.axes if ax.get_title(loc="left").startswith("reference node: orientation"))
    drawn = np.array([line.get_ydata() for line in panel.get_lines()]).T
    assert drawn.shape == (len(rec), 3)
    jumps = np.linalg.norm(np.diff(drawn, axis=0), axis=1)
    own = own_turns(rec["k_ref_r"])
    worst = np.argmax(jumps - own)
    assert jumps[worst] <= own[worst] * (1 + 1e-6) + 1e-9, "message %d: a jump of %.3g rad in a turn of %.3g rad" % (
        worst + 1, jumps[worst], own[worst])
    assert np.linalg.norm(drawn[-1]) > 2 * np.pi, "it went on past a whole turn"


def test_a_heavy_top_is_drawn_turning_on_about_the_vertical(sim):
    """Spin and precession add up about the vertical: the turn climbs
    through many whole turns, where a rotation vector would saw up and
    down."""
    rec = heavy_top(sim)
    turn = korvo.plot.turns(rec["k_ref_r"], rec.steps)
    spun = rec.steps > 50
    assert (np.diff(turn[spun, 2]) > 0).all()
    assert turn[-1, 2] > 20 * np.pi


UNITS = {"reference node: force": "force (N)", "reference node: moment": "moment (N m)",
         "reference node: displacement": "displacement (m)", "reference node: orientation": "turn (rad)",
         "reference node: angular velocity": "angular velocity (rad/s)", "node forces": "force (N)",
         "node moments": "moment (N m)", "node displacements": "displacement (m)",
         "node orientations": "turn (rad)", "node angular velocities": "angular velocity (rad/s)",
         "generalised forces p": "p", "modal coordinates q": "q"}


@pytest.mark.parametrize("run", [nodal_run, modal_run], ids=["nodal", "modal"])
def test_every_panel_says_its_unit_and_the_angular_velocity_is_drawn_as_sent(sim, run):
    rec = korvo.record.read(run(sim))
    fig = korvo.plot.figure(rec)
    panels = {ax.get_title(loc="left"): ax for ax in fig.axes if ax.get_title(loc="left")}
    for title, ax in panels.items():
        caption = next(c for c in UNITS if title.startswith(c))
        assert ax.get_ylabel() == UNITS[caption], title
    if "k_node_omega" in rec:
        omega = panels["node angular velocities"].get_lines()
        np.testing.assert_array_equal(np.array([l.get_ydata() for l in omega]).T.reshape(len(rec), 3, 3),
                                      rec["k_node_omega"])
        np.testing.assert_array_equal(panels["reference node: angular velocity"].get_lines()[1].get_ydata(),
                                      rec["k_ref_omega"][:, 1])


def test_the_records_time_step_makes_the_x_axis_seconds_and_dt_overrides_it(tmp_path):
    rec = korvo.record.read(write_nodal(tmp_path / "r.txt", 2, [3, 1, 2]))
    rec.dt = 0.25       # as the reader gives a record that has its 'dt' line
    for dt, expected in ((None, 0.25), (0.1, 0.1)):
        fig = korvo.plot.figure(rec, dt=dt)
        np.testing.assert_allclose(fig.axes[0].get_lines()[0].get_xdata(),
                                   (np.array([-2 / 3, -1 / 3, 0, 1, 1.5, 2]) + 1) * expected)
        assert fig.axes[-1].get_xlabel().startswith("time t = (step + 1) dt, s")
        assert ("dt %g s" % expected) in fig._suptitle.get_text()


def reader_takes_a_time_step():
    try:
        return korvo.record.read(io.StringIO("dt 0.5\nstep 0 iter 0 cmd GOTO_NEXT_STEP\n")).dt == 0.5
    except (korvo.record.RecordError, AttributeError):
        return False


@pytest.mark.skipif(not reader_takes_a_time_step(), reason="the record reader does not read a 'dt' line yet")
def test_plot_of_a_record_with_its_time_step_needs_no_dt(tmp_path):
    path = write_nodal(tmp_path / "r.txt", 2, [1, 1])
    text = path.read_text().split("\n", 1)
    path.write_text(text[0] + "\ndt 0.125\n" + text[1])
    fig = korvo.plot.figure(korvo.record.read(path))
    np.testing.assert_allclose(fig.axes[0].get_lines()[0].get_xdata(), [0.125, 0.25])
    r = plot(path, "--dt", "0.5", "-o", tmp_path / "o.png")
    assert r.returncode == 0 and "--dt 0.5 s instead of the record's time step 0.125 s" in r.stderr


def test_a_window_draws_only_the_messages_inside_it(tmp_path):
    rec = korvo.record.read(write_nodal(tmp_path / "r.txt", 2, [3, 1, 2, 2, 1]))
    for dt, start, stop, xs, steps in ((None, 0.5, 3, [1, 1.5, 2, 2.5, 3], [1, 2, 3]),
                                       (0.5, None, 1.0, [1 / 6, 1 / 3, 0.5, 1.0], [0, 1]),
                                       (0.5, 1.25, None, [1.25, 1.5, 1.75, 2.0, 2.5], [2, 3, 4])):
        fig = korvo.plot.figure(rec, dt=dt, start=start, stop=stop)
        np.testing.assert_allclose(fig.axes[0].get_lines()[0].get_xdata(), xs)
        foot = [ax for ax in fig.axes if ax.get_ylabel() == "iterations"][0]
        centres = np.array([p.get_x() + p.get_width() / 2 for p in foot.patches])
        np.testing.assert_allclose(centres, np.array(steps) * (1 if dt is None else dt) + (0 if dt is None else dt))
        lo, hi = fig.axes[0].get_xlim()
        assert (start is None or lo == start) and (stop is None or hi == stop)


@pytest.mark.parametrize("steps, bars", [(20, 20), (100, 0), (400, 0)])
def test_iterations_are_bars_while_they_stay_apart_and_one_outline_beyond(tmp_path, steps, bars):
    """Bars a few pixels apart beat with the pixels (moire): from a
    hundred steps on, the iterations are one outline without gaps."""
    rec = korvo.record.read(write_nodal(tmp_path / "r.txt", 1, [1, 2] * (steps // 2)))
    foot = [ax for ax in korvo.plot.figure(rec).axes if ax.get_ylabel() == "iterations"]
    assert [len(ax.patches) for ax in foot] == [bars or 1] * 2
    if not bars:
        np.testing.assert_allclose(foot[0].patches[0].get_path().get_extents().bounds, [-0.5, 0, steps, 2])


TURNS = {"none": 0.0, "tiny": 1e-10, "small": 1e-4, "one radian": 1.0, "quarter turn": np.pi / 2,
         "near a half turn": np.pi - 1e-6, "nearer a half turn": np.pi - 1e-9}


@pytest.mark.parametrize("angle", TURNS.values(), ids=TURNS.keys())
def test_rotation_vectors_of_matrices_are_exact_to_rounding_at_every_angle(angle):
    axes = np.array([[1, 0, 0], [0, 0, -1], [0.3, -0.5, 0.8], [-2, 1, 0.1]])
    theta = angle * axes / np.linalg.norm(axes, axis=1, keepdims=True)
    got = korvo.rotation.mat_to_theta(korvo.rotation.theta_to_mat(theta))
    np.testing.assert_allclose(got, theta, rtol=0, atol=1e-14)


def test_a_half_turn_gives_a_rotation_vector_of_that_turn():
    theta = np.pi * np.array([[0.6, 0, 0.8], [0, 1, 0]])
    r = korvo.rotation.theta_to_mat(theta)
    got = korvo.rotation.mat_to_theta(r)
    np.testing.assert_allclose(np.linalg.norm(got, axis=1), np.pi, atol=1e-15)
    np.testing.assert_allclose(korvo.rotation.theta_to_mat(got), r, atol=1e-15)
