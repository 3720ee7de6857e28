"""Support of the OpenFOAM adapter's tests: the tutorial case copied and
edited per test, run against korvosim over loopback, and what both sides
left behind read back (korvosim's record, OpenFOAM's log, forces output and
mesh points).

The environment names the pieces (tests/openfoam/CMakeLists.txt sets it):
KORVO_BIN_DIR (korvosim), KORVO_SOURCE_DIR (the tutorial),
KORVO_OPENFOAM_SHELL (the shell words that set OpenFOAM's environment) and
KORVO_OPENFOAM_LIBDIR (libkorvoFoam.so).
"""

import os
import pathlib
import re
import shutil
import signal
import subprocess
import time

import pytest

SOURCE = pathlib.Path(os.environ["KORVO_SOURCE_DIR"])
BIN = pathlib.Path(os.environ["KORVO_BIN_DIR"])
TUTORIAL = SOURCE / "adapters" / "openfoam" / "tutorials" / "channelBody"
FLAP = SOURCE / "adapters" / "openfoam" / "tutorials" / "flexibleFlap"
SECTION = SOURCE / "adapters" / "openfoam" / "tutorials" / "modalSection"
FOAM_SHELL = os.environ.get("KORVO_OPENFOAM_SHELL", "")
LIBDIR = os.environ["KORVO_OPENFOAM_LIBDIR"]

# Every wait of a test is bounded.
RUN_TIMEOUT = 120

# The tutorial's pose of the reference node at t = 0 (korvosim's default).
TUTORIAL_X0 = [0.8765812969994227, 0.4427621870428624, 0.5899719277015061]
TUTORIAL_R0 = [[0.97517032720181585, -0.097843395007255737, -0.19866933079506124],
               [0.036957013524625104, 0.95642508584923236, -0.28962947762551561],
               [0.21835066314633444, 0.27509584731824371, 0.93629336358419946]]


@pytest.fixture(scope="session")
def foam_env(tmp_path_factory):
    """OpenFOAM's environment, with the adapter on the library path."""
    out = subprocess.run(["bash", "-c", FOAM_SHELL + " env -0"], capture_output=True,
                         check=True, timeout=60).stdout.decode()
    env = dict(kv.split("=", 1) for kv in out.split("\0") if "=" in kv)
    env["LD_LIBRARY_PATH"] = LIBDIR + ":" + env.get("LD_LIBRARY_PATH", "")
    env["OMPI_ALLOW_RUN_AS_ROOT"] = "1"
    env["OMPI_ALLOW_RUN_AS_ROOT_CONFIRM"] = "1"
    # Open MPI's session folder of our own: an mpirun ending removes the
    # shared /tmp/ompi.<host>.<uid> while another one may be making its
    # folder in it (seen as "A call to mkdir was unable to create ...").
    env["OMPI_MCA_orte_tmpdir_base"] = str(tmp_path_factory.mktemp("ompi"))
    # Short keep-alive waits, as the rest of the suite uses.
    env.setdefault("KORVO_KEEPALIVE", "2,1,3")
    return env


def mesh_copy(tmp_path_factory, foam_env, tutorial):
    d = tmp_path_factory.mktemp("meshed") / "case"
    shutil.copytree(tutorial, d)
    subprocess.run(["blockMesh"], cwd=d, env=foam_env, capture_output=True, check=True,
                   timeout=RUN_TIMEOUT)
    return d


@pytest.fixture(scope="session")
def meshed(tmp_path_factory, foam_env):
    """The tutorial with its mesh made, once per session."""
    return mesh_copy(tmp_path_factory, foam_env, TUTORIAL)


@pytest.fixture(scope="session")
def flap_meshed(tmp_path_factory, foam_env):
    """The flexible-flap tutorial with its mesh made, once per session."""
    return mesh_copy(tmp_path_factory, foam_env, FLAP)


class Record:
    """korvosim's record: the messages of the peer and the end.  A node's
    items (node_f, k_node_x, ...) and a mode's (mode_p, k_mode_q, ...) are
    also kept by node or mode index, under "nodes"."""

    def __init__(self, text):
        self.messages = []
        self.end = None
        for line in text.splitlines():
            w = line.split()
            if not w:
                continue
            if w[0] == "step":
                self.messages.append({"step": int(w[1]), "iter": int(w[3]), "cmd": w[5],
                                      "items": {}, "nodes": {}})
            elif w[0] == "end":
                self.end = " ".join(w[1:])
            elif w[0] != "negotiation" and self.messages:
                self.messages[-1]["items"][w[0]] = [float(v) for v in w[2:]]
                if "node_" in w[0] or "mode_" in w[0]:
                    self.messages[-1]["nodes"].setdefault(w[0], {})[int(w[1])] = \
                        [float(v) for v in w[2:]]

    def step_ends(self):
        """The last message of every step (the one with the step end)."""
        return [m for m in self.messages if m["cmd"] != "REGULAR_DATA"]


class Run:
    """What one coupled run left: both exit statuses and outputs."""

    def __init__(self, case, foam_rc, foam_log, sim_rc, sim_err, record):
        self.case = case
        self.foam_rc = foam_rc
        self.foam_log = foam_log
        self.sim_rc = sim_rc
        self.sim_err = sim_err
        self.record = record


class Case:
    """A copy of the meshed tutorial in a test's own folder."""

    def __init__(self, path, env):
        self.path = path
        self.env = env
        # The simple decomposition's counts along x, y, z as a function of
        # the rank count (by default all along x).
        self.split = lambda np: (np, 1, 1)

    def edit(self, name, pattern, repl):
        """Replaces the pattern (a regular expression, which must match) in
        the case file name."""
        f = self.path / name
        text, n = re.subn(pattern, repl, f.read_text(), flags=re.M)
        assert n > 0, f"{pattern!r} not in {name}"
        f.write_text(text)

    def foam(self, np, timeout=RUN_TIMEOUT):
        """Runs pimpleFoam (on np ranks); its status and log."""
        if np > 1:
            self.edit("system/decomposeParDict", r"^numberOfSubdomains .*", f"numberOfSubdomains {np};")
            n = " ".join(str(k) for k in self.split(np))
            self.edit("system/decomposeParDict", r"^coeffs .*", f"coeffs {{ n ({n}); }}")
            subprocess.run(["decomposePar", "-force"], cwd=self.path, env=self.env,
                           capture_output=True, check=True, timeout=timeout)
            cmd = ["mpirun", "--oversubscribe", "-np", str(np), "pimpleFoam", "-parallel"]
        else:
            cmd = ["pimpleFoam"]
        p = subprocess.run(cmd, cwd=self.path, env=self.env, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, timeout=timeout)
        return p.returncode, p.stdout.decode(errors="replace")

    def run(self, sim_args, np=1, port=None, layout=("--nodes", "0", "--refnode", "--rot", "none"),
            sim_timeout=60):
        """Starts korvosim with the layout's options (by default a nodal
        coupling of the reference node alone) and sim_args, points the case
        at its port and runs pimpleFoam; waits for both."""
        rec = self.path / "korvosim.record"
        sim = subprocess.Popen(
            [str(BIN / "korvosim")] + list(layout) +
            ["--record", str(rec), "--record-sent", "--timeout", str(sim_timeout)] + sim_args,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=self.env)
        try:
            first = sim.stdout.readline().decode()
            assert first.startswith("korvosim: listening on"), first
            self.set_port(port or int(first.rsplit(":", 1)[1]))
            foam_rc, log = self.foam(np)
            _, err = sim.communicate(timeout=RUN_TIMEOUT)
        finally:
            if sim.poll() is None:
                sim.send_signal(signal.SIGKILL)
                sim.wait()
        return Run(self, foam_rc, log, sim.returncode, err.decode(errors="replace"),
                   Record(rec.read_text() if rec.exists() else ""))

    def run_peer(self, peer, np=1):
        """Points the case at a scripted solver (pose_peer.PosePeer), runs
        pimpleFoam and waits for both; a Run without korvosim's record."""
        self.set_port(peer.port)
        foam_rc, log = self.foam(np)
        peer.join()
        return Run(self, foam_rc, log, None, "", Record(""))

    def set_port(self, port):
        (self.path / "system" / "korvoPort").write_text(f"port {port};\n")

    def steps(self, n, dt=0.01):
        """Makes OpenFOAM take n steps of dt."""
        self.edit("system/controlDict", r"^endTime .*", f"endTime         {n * dt:g};")
        self.edit("system/controlDict", r"^deltaT .*", f"deltaT          {dt:g};")


def serial_and_parallel(tmp_path_factory, meshed, foam_env, sim_args, **run_args):
    """Runs a copy of the meshed case serially and another on 2 ranks
    (Case.run with sim_args and run_args); the runs by rank count."""
    out = {}
    for np_ in (1, 2):
        d = tmp_path_factory.mktemp(f"np{np_}") / "case"
        shutil.copytree(meshed, d)
        out[np_] = Case(d, foam_env).run(sim_args, np=np_, **run_args)
    return out


@pytest.fixture
def case(tmp_path, meshed, foam_env):
    d = tmp_path / "case"
    shutil.copytree(meshed, d)
    return Case(d, foam_env)


@pytest.fixture
def flap_case(tmp_path, flap_meshed, foam_env):
    d = tmp_path / "flap"
    shutil.copytree(flap_meshed, d)
    return Case(d, foam_env)


def read_vectors(path):
    """A forces output file: time -> the total vector."""
    out = {}
    for line in pathlib.Path(path).read_text().splitlines():
        if line.startswith("#") or not line.strip():
            continue
        t, rest = line.split(None, 1)
        total = rest.split(")")[0].strip(" \t(")
        out[round(float(t), 9)] = [float(v) for v in total.split()]
    return out


def read_foam_list(path):
    """The entries of an ASCII OpenFOAM list file (points, faces, labels):
    vectors and faces as lists of numbers, labels as numbers."""
    text = pathlib.Path(path).read_text()
    body = text[text.index("\n(", text.index("}")) + 2:text.rindex(")")]
    items = []
    for line in body.splitlines():
        line = line.strip()
        if not line:
            continue
        if "(" in line:
            items.append([float(v) for v in line[line.index("(") + 1:line.rindex(")")].split()])
        else:
            items.append(float(line))
    return items


def patch_points(mesh_dir, patch):
    """The point labels of a patch of the (serial) mesh in mesh_dir."""
    text = (mesh_dir / "boundary").read_text()
    m = re.search(patch + r"\s*\{[^}]*?nFaces\s+(\d+);[^}]*?startFace\s+(\d+);", text)
    n, start = int(m.group(1)), int(m.group(2))
    faces = read_foam_list(mesh_dir / "faces")
    return sorted({int(v) for f in faces[start:start + n] for v in f})


def wait_for(pred, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if pred():
            return True
        time.sleep(0.05)
    return False
