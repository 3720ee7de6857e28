"""python3 -m korvo.vtk: a korvosim run as a VTK time series read back
with VTK, each frame the state its step ended in with the record's values
unchanged; the times; refusals; and ParaView's batch interpreter opening
the series and drawing the nodes (korvo/pvrender.py, in a virtual X
server), checked by the picture's pixels."""

import os
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

import matplotlib.image
import numpy as np
import pytest

import korvo
import korvo.rotation
import korvo.record
import korvo.vtk

vtk_io = pytest.importorskip("vtkmodules.vtkIOXML", reason="VTK's Python modules (python3-vtk9 or python3-paraview) "
                                                           "are not installed")
from vtkmodules.util.numpy_support import vtk_to_numpy  # noqa: E402

DT = 0.05
PVRENDER = os.path.join(os.path.dirname(korvo.__file__), "pvrender.py")


def convert(*args):
    return subprocess.run([sys.executable, "-m", "korvo.vtk"] + [str(a) for a in args], capture_output=True, text=True,
                          stdin=subprocess.DEVNULL, timeout=120)


def nodal_run(sim, nodes=3, rot="mat", labels=True, accels=True, data_and_next=True, steps=4):
    """Loads that differ per node, step and iteration; every second step
    takes two iterations."""
    options = ["--nodes", nodes, "--refnode", "--rot", rot, "--steps", steps] + ["--labels"] * labels
    s = sim(*(options + ["--accels"] * accels))
    with korvo.Nodal("127.0.0.1", s.port, nodes, refnode=True, rot=rot, ref_rot="mat" if rot == "none" else None,
                     labels=labels, accels=accels, data_and_next=data_and_next) as c:
        n = 0
        while c.get_motion():
            c.f[:] = c.x * (n + 1)
            if c.m is not None:
                c.m[:] = -c.omega + n
            if labels:
                c.d_labels[:] = c.k_labels + 7
                c.ref.d_label = n
            c.ref.f[:] = [n, -n, 0.5]
            c.ref.m[:] = c.ref.omega * 2
            n += 1
            c.put_forces(last=c.step % 2 == 0 or c.iteration == 1)
    assert s.finish()[0] == 0
    return korvo.record.read(s.record_path)


def modal_run(sim, refnode):
    s = sim(*(["--modes", 3, "--steps", 3] + ["--refnode"] * refnode))
    with korvo.Modal("127.0.0.1", s.port, 3, refnode=refnode) as c:
        while c.get_motion():
            c.p[:] = -2.0 * c.q + c.step
            if refnode:
                c.ref.f[:] = c.q
            c.put_forces(last=True)
    assert s.finish()[0] == 0
    return korvo.record.read(s.record_path)


RUNS = {
    "nodal, matrices, labels, accelerations": lambda sim: nodal_run(sim),
    "nodal, rotation vectors, the step ended without loads": lambda sim: nodal_run(sim, rot="theta", labels=False,
                                                                                   accels=False, data_and_next=False),
    "nodal, Euler angles, many nodes": lambda sim: nodal_run(sim, nodes=40, rot="euler123", labels=False),
    "nodal without orientation": lambda sim: nodal_run(sim, rot="none", accels=False),
    "modal with the reference node": lambda sim: modal_run(sim, True),
    "modal alone": lambda sim: modal_run(sim, False),
}


def read_frame(path):
    reader = vtk_io.vtkXMLPolyDataReader()
    reader.SetFileName(path)
    reader.Update()
    poly = reader.GetOutput()
    points = vtk_to_numpy(poly.GetPoints().GetData()) if poly.GetNumberOfPoints() else np.zeros((0, 3))
    data = {poly.GetPointData().GetArrayName(i): vtk_to_numpy(poly.GetPointData().GetArray(i))
            for i in range(poly.GetPointData().GetNumberOfArrays())}
    fields = {poly.GetFieldData().GetArrayName(i): vtk_to_numpy(poly.GetFieldData().GetArray(i))
              for i in range(poly.GetFieldData().GetNumberOfArrays())}
    return points, data, fields, poly.GetNumberOfVerts()


def series(pvd):
    """(time, frame path) of each data set the .pvd lists."""
    root = ElementTree.parse(pvd).getroot()
    return [(float(d.get("timestep")), os.path.join(os.path.dirname(pvd), d.get("file")))
            for d in root.iter("DataSet")]


def last_with(rec, item, messages):
    """Each node's (or mode's) value in the last of the messages that has it."""
    present, values = rec.present[item], rec[item]
    out = np.full(values.shape[1:], np.nan)
    for k in messages:
        if present.ndim == 1:       # the reference node's
            out = values[k].copy() if present[k] else out
        else:
            out[present[k]] = values[k][present[k]]
    return out


# The point arrays and the items they come from: (name, nodes', reference node's).
ITEMS = [("velocity", "k_node_xp", "k_ref_xp"), ("angular_velocity", "k_node_omega", "k_ref_omega"),
         ("acceleration", "k_node_xpp", "k_ref_xpp"), ("angular_acceleration", "k_node_omegap", "k_ref_omegap"),
         ("force", "node_f", "ref_f"), ("moment", "node_m", "ref_m"), ("label", "k_node_label", "k_ref_label"),
         ("load_label", "node_label", "ref_label")]


@pytest.mark.parametrize("run", RUNS.values(), ids=RUNS.keys())
def test_a_series_reads_back_with_the_records_values_of_each_steps_end(sim, tmp_path, run):
    rec = run(sim)
    out = tmp_path / "out"
    r = convert(sim.last.record_path, out, "--dt", DT, "--name", "structure")
    assert r.returncode == 0, r.stderr
    pvd = str(out / "structure.pvd")
    assert r.stdout == pvd + "\n"
    steps = np.unique(rec.steps)
    frames = series(pvd)
    assert [t for t, _ in frames] == [(s + 1) * DT for s in steps]
    nodes = rec["k_node_x"].shape[1] if "k_node_x" in rec else 0
    refnode = "k_ref_x" in rec
    first = {}
    for (time, path), s in zip(frames, steps):
        messages = np.flatnonzero(rec.steps == s)
        points, data, fields, verts = read_frame(path)
        assert verts == nodes + refnode, "a vertex per point, so that ParaView draws them"
        assert fields["TimeValue"].tolist() == [time] and fields["step"].tolist() == [s]
        assert fields["iterations"].tolist() == [len(messages)]
        expected = {}
        if nodes or refnode:
            x = np.concatenate([last_with(rec, "k_node_x", messages) if nodes else np.zeros((0, 3))] +
                               [last_with(rec, "k_ref_x", messages)[None]] * refnode)
            np.testing.assert_array_equal(points, x)
            first.setdefault("x", x)
            expected["displacement"] = x - first["x"]
            expected["node"] = np.append(np.arange(nodes), [-1] * refnode)
        for name, node_item, ref_item in ITEMS:
            if node_item in rec or ref_item in rec:
                parts = [last_with(rec, node_item, messages) if node_item in rec else
                         np.full((nodes,) + rec[ref_item].shape[1:], np.nan)]
                if refnode:
                    parts.append((last_with(rec, ref_item, messages) if ref_item in rec else
                                  np.full(parts[0].shape[1:], np.nan))[None])
                expected[name] = np.concatenate(parts)
        form = next((f for f in ("r", "theta", "euler123") if "k_node_" + f in rec or "k_ref_" + f in rec), None)
        if form:
            r_nodes = (korvo.rotation.to_mat(last_with(rec, "k_node_" + form, messages), "mat" if form == "r" else form)
                       if "k_node_" + form in rec else np.full((nodes, 3, 3), np.nan))
            r_ref = korvo.rotation.to_mat(last_with(rec, "k_ref_" + form, messages), "mat" if form == "r" else form)
            rotation = np.concatenate([r_nodes, r_ref[None]])
            # Column by column, as VTK's tensors and the record hold them.
            np.testing.assert_array_equal(data["rotation"], np.swapaxes(rotation, 1, 2).reshape(-1, 9))
            np.testing.assert_allclose(korvo.rotation.theta_to_mat(data["rotation_vector"])[-1], r_ref, atol=1e-12)
            if form == "theta":
                np.testing.assert_allclose(data["rotation_vector"][-1], last_with(rec, "k_ref_theta", messages),
                                           atol=1e-13)
        assert set(data) - {"rotation", "rotation_vector"} == set(expected)
        for name, values in expected.items():
            np.testing.assert_array_equal(data[name], values, err_msg=name)
        for name, item in (("q", "k_mode_q"), ("qp", "k_mode_qp"), ("p", "mode_p")):
            if item in rec:
                np.testing.assert_array_equal(fields[name], last_with(rec, item, messages), err_msg=name)
            else:
                assert name not in fields


@pytest.fixture
def sim(sim):
    """The package's korvosim fixture, remembering the last one started."""
    def start(*options):
        start.last = sim(*options)
        return start.last
    return start


def test_a_step_ended_without_loads_keeps_the_loads_sent_before(sim, tmp_path):
    rec = nodal_run(sim, rot="theta", labels=False, accels=False, data_and_next=False)
    two = np.flatnonzero(rec.steps == 1)
    assert rec.commands[two[-1]] == "GOTO_NEXT_STEP" and not rec.present["node_f"][two[-1]].any()
    frame = korvo.vtk.frames(rec, DT)[1]
    np.testing.assert_array_equal(frame["point_data"]["force"][:3], rec["node_f"][two[0]])


def write_record(path, text):
    path.write_text(text)
    return path


NO_MOTION = "negotiation flags 0x2 count 1 answer OK\nstep 0 iter 0 cmd REGULAR_DATA_AND_GOTO_NEXT_STEP\n" \
            "node_f 0 1 2 3\nend done\n"
MOTION = "negotiation flags 0x2 count 1 answer OK\nstep 0 iter 0 cmd REGULAR_DATA_AND_GOTO_NEXT_STEP\n" \
         "k_node_x 0 1 2 3\nnode_f 0 1 2 3\nend done\n"

# Bad options end with the usage and status 2, records that cannot make a
# series with a message and status 1; no series either way.
BAD = {
    "no time step": (MOTION, [], 1, "korvo.vtk: the record has no time step (a record of an older korvosim): "
                                    "give it with --dt SECONDS\n"),
    "no motion recorded": (NO_MOTION, ["--dt", "0.1"], 1, "korvo.vtk: the record has no node positions (korvosim "
                                                          "records them with --record-sent)\n"),
    "unreadable record": ("step 0 iter x cmd OK\n", ["--dt", "0.1"], 1, "korvo.vtk: "),
    "missing record": (None, ["--dt", "0.1"], 1, "korvo.vtk: [Errno 2] No such file or directory"),
    "dt zero": (MOTION, ["--dt", "0"], 2, "argument --dt: '0' is not a positive number of seconds"),
    "dt infinite": (MOTION, ["--dt", "inf"], 2, "argument --dt: 'inf' is not a positive number of seconds"),
    "dt overflowing the times": (MOTION, ["--dt", "1e308"], 1, "korvo.vtk: the time step 1e+308 s puts the record's "
                                                               "last steps beyond 1e+300 s\n"),
    "name with a folder": (MOTION, ["--dt", "1", "--name", "a/b"], 2, "argument --name: 'a/b' is not a plain file"),
    "name empty": (MOTION, ["--dt", "1", "--name", ""], 2, "argument --name: '' is not a plain file name"),
    "name dots": (MOTION, ["--dt", "1", "--name", ".."], 2, "argument --name: '..' is not a plain file name"),
}


@pytest.mark.parametrize("case", BAD.values(), ids=BAD.keys())
def test_what_cannot_make_a_series_is_refused(tmp_path, case):
    text, options, status, message = case
    record = tmp_path / "r.txt"
    if text is not None:
        write_record(record, text)
    r = convert(record, tmp_path / "out", *options)
    assert r.returncode == status, r.stderr
    assert r.stderr.startswith(message) if status == 1 else message in r.stderr, r.stderr
    if status == 2:
        assert r.stderr.startswith("usage: python3 -m korvo.vtk")
    assert r.stdout == "" and not list(tmp_path.glob("out/*.pvd"))


def test_a_series_replaces_the_one_of_its_name_frames_and_all(sim, tmp_path):
    long = nodal_run(sim, steps=4)
    short = nodal_run(sim, steps=2)
    korvo.vtk.write(long, str(tmp_path), "run", DT)
    (tmp_path / "run" / "notes.txt").write_text("mine\n")
    pvd = korvo.vtk.write(short, str(tmp_path), "run", DT)
    assert [os.path.basename(f) for _, f in series(pvd)] == ["run_000000.vtp", "run_000001.vtp"]
    assert sorted(os.listdir(tmp_path / "run")) == ["notes.txt", "run_000000.vtp", "run_000001.vtp"]


def test_an_output_folder_that_is_a_file_is_refused(tmp_path):
    write_record(tmp_path / "r.txt", MOTION)
    write_record(tmp_path / "out", "mine\n")
    r = convert(tmp_path / "r.txt", tmp_path / "out", "--dt", "1")
    assert r.returncode == 1 and r.stderr.startswith("korvo.vtk: [Errno 20] Not a directory"), r.stderr
    assert (tmp_path / "out").read_text() == "mine\n"


def test_without_vtk_the_package_imports_and_the_series_is_refused_saying_what_is_missing(tmp_path):
    write_record(tmp_path / "r.txt", MOTION)
    script = ("import sys; sys.modules['vtkmodules'] = None\n"
              "import korvo, korvo.vtk\n"
              "sys.exit(korvo.vtk.main([%r, %r, '--dt', '1']))\n" % (str(tmp_path / "r.txt"), str(tmp_path / "out")))
    r = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60)
    assert r.returncode == 1
    assert r.stderr.startswith("korvo.vtk: korvo.vtk needs VTK's Python modules (Debian: python3-vtk9, or "
                               "python3-paraview with ParaView): "), r.stderr
    assert not (tmp_path / "out" / "r.pvd").exists()


def reader_takes_a_time_step():
    import io
    try:
        return korvo.record.read(io.StringIO("dt 0.5\nstep 0 iter 0 cmd GOTO_NEXT_STEP\n")).dt == 0.5
    except (korvo.record.RecordError, AttributeError):
        return False


@pytest.mark.skipif(not reader_takes_a_time_step(), reason="the record reader does not read a 'dt' line yet")
def test_the_times_come_from_the_records_time_step(sim, tmp_path):
    rec = nodal_run(sim, steps=3)
    assert rec.dt == DT, "korvosim's default time step"
    r = convert(sim.last.record_path, tmp_path)
    assert r.returncode == 0, r.stderr
    assert [t for t, _ in series(r.stdout.strip())] == [DT, 2 * DT, 3 * DT]


def blobs(mask):
    """The centres (column, row) of the 8-connected groups of True pixels."""
    seen = np.zeros_like(mask)
    centres = []
    for start in zip(*np.nonzero(mask)):
        if seen[start]:
            continue
        stack, group = [start], []
        seen[start] = True
        while stack:
            r, c = stack.pop()
            group.append((r, c))
            for dr in (-1, 0, 1):
                for dc in (-1, 0, 1):
                    q = (r + dr, c + dc)
                    if 0 <= q[0] < mask.shape[0] and 0 <= q[1] < mask.shape[1] and mask[q] and not seen[q]:
                        seen[q] = True
                        stack.append(q)
        rows, cols = np.array(group).T
        centres.append((cols.mean(), rows.mean()))
    return np.array(centres)


PARAVIEW = shutil.which("pvbatch") and shutil.which("Xvfb")
needs_paraview = pytest.mark.skipif(not PARAVIEW, reason="ParaView's pvbatch or Xvfb is not installed "
                                                         "(scripts/install-deps.sh installs both)")


class Display:
    """A virtual X server for pvbatch, on a display number it picks itself
    (xvfb-run -a guesses one, and two runs at once may guess the same)."""

    def __init__(self):
        self.server = None
        self.start()

    def start(self):
        # -noreset: the server would reset at every pvbatch's end, refusing the next for a moment.
        self.server = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                                        "-noreset"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                       stdin=subprocess.DEVNULL)
        number = self.server.stdout.readline().decode().strip()
        assert number.isdigit(), "Xvfb did not start"
        self.name = ":" + number

    def stop(self):
        self.server.terminate()
        self.server.wait(30)


@pytest.fixture(scope="module")
def display():
    d = Display()
    yield d
    d.stop()


X_FAILURES = ("bad X server connection", "X connection to ")


def pvrender(display, *args):
    """korvo/pvrender.py run by pvbatch on the virtual X server; once more
    on a new server when the server failed it (the tests check ParaView,
    not the X server)."""
    # pvbatch imports nothing of the build: no sanitizer runtime for it.
    env = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "ASAN_OPTIONS")}
    for attempt in range(2):
        env["DISPLAY"] = display.name
        r = subprocess.run(["pvbatch", PVRENDER] + [str(a) for a in args], capture_output=True, text=True,
                           timeout=180, stdin=subprocess.DEVNULL, env=env)
        if r.returncode == 0 or not any(f in r.stderr for f in X_FAILURES) or attempt:
            return r
        display.stop()
        display.start()


@needs_paraview
def test_paraview_opens_the_series_and_draws_every_node_where_it_is(sim, tmp_path, display):
    rec = nodal_run(sim, nodes=5, steps=3)
    pvd = korvo.vtk.write(rec, str(tmp_path), "run", DT)
    png = tmp_path / "run.png"
    r = pvrender(display, pvd, png, "--plain", "--size", "400,300", "--time", "0.12")
    assert r.returncode == 0, r.stdout + r.stderr
    assert r.stdout.splitlines()[-1] == "pvrender: %s: t = 0.1 of 3 times (0.05 to 0.15000000000000002), 6 points" % png
    pixels = matplotlib.image.imread(str(png))[..., :3]
    assert pixels.shape == (300, 400, 3)
    centres = blobs(pixels.max(axis=2) > 0.5)
    # Seen from above: the picture is the points' (x, y), scaled alike in
    # both directions (y up), shifted; the second step's frame.
    x = korvo.vtk.frames(rec, DT)[1]["points"][:, :2]
    assert len(centres) == len(x), "a spot for each node and the reference node"
    centres = centres[np.argsort(centres[:, 0])]     # left to right, paired with the points so
    order = np.argsort(x[:, 0])
    # Fit (column, row) = a (x, -y) + (b, c) by least squares.
    n = len(x)
    design = np.block([[x[order, :1], np.ones((n, 1)), np.zeros((n, 1))],
                       [-x[order, 1:], np.zeros((n, 1)), np.ones((n, 1))]])
    a = np.linalg.lstsq(design, np.concatenate([centres[:, 0], centres[:, 1]]), rcond=None)[0]
    fitted = (design @ a).reshape(2, n).T
    assert a[0] > 50, "the nodes spread over the picture"
    np.testing.assert_allclose(centres, fitted, atol=2.0)


# What the picture cannot be made of ends with a message and status 1, a
# bad option with the usage and status 2; no picture either way.
PICTURE_REFUSALS = {
    "missing series": (lambda d: d / "none.pvd", [], 1, "pvrender: %s/none.pvd: no such file\n"),
    "not a series": (lambda d: write_record(d / "bad.pvd", "<VTKFile"), [], 1, "pvrender: %s/bad.pvd: no time series\n"),
    "no such array": (None, ["--colour", "pressure"], 1, "pvrender: --colour pressure: the series has no point "
                                                         "array pressure (it has "),
    "unwritable picture": (None, ["--size", "64,64"], 1, "pvrender: /nonexistent/p.png: the picture could not be "
                                                        "written\n"),
    "size too small": (None, ["--size", "5,5"], 2, "argument --size: '5,5' is not W,H from 16 to 8192 pixels"),
    "size not numbers": (None, ["--size", "big"], 2, "argument --size: 'big' is not W,H in pixels"),
    "point size zero": (None, ["--point-size", "0"], 2, "argument --point-size: 0.0 is not from 0 to 200 pixels"),
    "time not a number": (None, ["--time", "nan"], 2, "argument --time: nan is not a number"),
}


@needs_paraview
@pytest.mark.parametrize("case", PICTURE_REFUSALS.values(), ids=PICTURE_REFUSALS.keys())
def test_paraviews_picture_refuses_what_it_cannot_draw(tmp_path, display, case):
    make, options, status, message = case
    write_record(tmp_path / "r.txt", MOTION)
    pvd = make(tmp_path) if make else korvo.vtk.write(korvo.record.read(tmp_path / "r.txt"), str(tmp_path), "r", 1.0)
    png = "/nonexistent/p.png" if "/nonexistent/p.png" in message else tmp_path / "p.png"
    r = pvrender(display, pvd, png, *options)
    assert r.returncode == status, r.stdout + r.stderr
    if status == 1:
        assert ("\n" + message.replace("%s", str(tmp_path))) in "\n" + r.stderr, r.stderr
    else:
        assert "usage: pvbatch pvrender.py" in r.stderr and message in r.stderr, r.stderr
    assert "pvrender: " not in r.stdout and not (tmp_path / "p.png").exists()
