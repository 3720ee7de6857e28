"""The two-way tutorial with its pictures (tutorials/channelBodyTwoWay):
Allrun runs a few steps, writes the flow (foamToVTK) and the structure's
series, and draws them with ParaView into render_<t>.png at the three
written times, and korvo.plot's picture of the run into korvosim.png.  The
pictures are there, and each holds the body where the solver put it."""

import os
import pathlib
import shutil
import subprocess
import sys

import numpy as np
import pytest

from conftest import BIN, RUN_TIMEOUT, SOURCE, Record

TUTORIAL = SOURCE / "adapters" / "openfoam" / "tutorials" / "channelBodyTwoWay"
PYTHON_DIR = os.environ.get("KORVO_PYTHON_DIR", "")
STEPS = 6
DT = 0.01
# render.py's picture: 1200 x 400 pixels, the point (1, 0) in the middle,
# 1.4 m high.
WIDTH, HEIGHT = 1200, 400
CENTRE_X, HALF_HEIGHT = 1.0, 0.7
SIDE = 0.2

missing = [what for what, found in [
    ("ParaView's pvbatch", shutil.which("pvbatch")),
    ("Xvfb", shutil.which("Xvfb")),
    ("the build's Python package korvo (KORVO_PYTHON_DIR)",
     PYTHON_DIR and (pathlib.Path(PYTHON_DIR) / "korvo" / "pvrender.py").exists()),
] if not found]
pytestmark = pytest.mark.skipif(bool(missing), reason=", ".join(missing) + " not installed"
                                " (scripts/install-deps.sh installs ParaView and Xvfb)")


@pytest.fixture(scope="module")
def display():
    """A virtual X server of the test's own, on a display number it picks
    itself (xvfb-run -a guesses one, which a run beside may take too)."""
    server = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                               "-noreset"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              stdin=subprocess.DEVNULL)
    number = server.stdout.readline().decode().strip()
    assert number.isdigit(), "Xvfb did not start"
    yield ":" + number
    server.terminate()
    server.wait(30)


@pytest.fixture(scope="module")
def tutorial(tmp_path_factory, foam_env, display):
    d = tmp_path_factory.mktemp("twoway") / "channelBodyTwoWay"
    shutil.copytree(TUTORIAL, d)
    env = dict(foam_env, KORVO_BIN_DIR=str(BIN), PYTHON=sys.executable, DISPLAY=display,
               PYTHONPATH=PYTHON_DIR + os.pathsep + foam_env.get("PYTHONPATH", ""))
    # pvbatch loads nothing of the build: no sanitizer runtime for it.
    for k in ("LD_PRELOAD", "ASAN_OPTIONS"):
        env.pop(k, None)
    p = subprocess.run([str(d / "Allrun"), "-steps", str(STEPS)], cwd=d, env=env, stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, timeout=3 * RUN_TIMEOUT)
    out = p.stdout.decode(errors="replace")
    assert p.returncode == 0, out[-3000:] + "".join(
        f"\n--- {f.name}\n" + f.read_text(errors="replace")[-2000:] for f in d.glob("log.*"))
    return d, out


def image(path):
    matplotlib = pytest.importorskip("matplotlib")
    matplotlib.use("Agg")
    import matplotlib.image
    return matplotlib.image.imread(str(path))[..., :3]


def test_allrun_runs_the_coupling_and_writes_both_series(tutorial):
    d, out = tutorial
    assert "end done" in out
    rec = Record((d / "korvosim.record").read_text())
    assert [m["step"] for m in rec.step_ends()] == list(range(STEPS))
    assert (d / "VTK" / "body.pvd").exists()
    assert sorted(p.name for p in (d / "VTK" / "body").iterdir()) == [f"body_{k:06d}.vtp" for k in range(STEPS)]
    assert len(list((d / "VTK").glob("*.vtm.series"))) == 1


def test_korvo_plot_draws_the_run(tutorial):
    d, out = tutorial
    assert "korvosim.png: korvo.plot's picture of the run" in out
    pixels = image(d / "korvosim.png")
    assert pixels.shape[0] > 100 and pixels.shape[1] > 100
    assert (pixels < 0.5).any(), "korvosim.png is blank"


@pytest.mark.parametrize("step", [1, 3, 5], ids=["t=0.02", "t=0.04", "t=0.06"])
def test_each_picture_holds_the_body_where_the_solver_put_it(tutorial, step):
    d, out = tutorial
    t = (step + 1) * DT
    name = f"render_{t:g}.png"
    assert f"render: {name}: t = {t:g}, body at (" in out
    pixels = image(d / name)
    assert pixels.shape == (HEIGHT, WIDTH, 3)

    # The body: the white square, left of the colour bars.
    x = Record((d / "korvosim.record").read_text()).step_ends()[step]["items"]["k_ref_x"]
    per_metre = HEIGHT / 2 / HALF_HEIGHT
    want_col = WIDTH / 2 + (x[0] - CENTRE_X) * per_metre
    want_row = HEIGHT / 2 - x[1] * per_metre
    white = (pixels[:, :1000] >= 0.98).all(axis=2)
    rows, cols = np.nonzero(white)
    assert len(rows) > 0, f"{name}: no body"
    side = SIDE * per_metre
    assert cols.max() - cols.min() + 1 == pytest.approx(side, abs=3)
    assert rows.max() - rows.min() + 1 == pytest.approx(side, abs=3)
    assert (cols.min() + cols.max()) / 2 == pytest.approx(want_col, abs=2)
    assert (rows.min() + rows.max()) / 2 == pytest.approx(want_row, abs=2)
    # Filled, with the reference node's point at its centre (not white).
    assert white.sum() > 0.8 * side * side
    assert not white[int(round(want_row)), int(round(want_col))]
    # The flow around it: coloured, not the black background.
    upstream = pixels[int(want_row), int(want_col - side)]
    assert upstream.max() > 0.3 and not (upstream >= 0.98).all()
