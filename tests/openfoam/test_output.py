"""What the coupling writes for its user: postProcessing/<name>/<startTime>/
pose.dat, loads.dat and nodeLoads.dat, one line per coupled step, each
checked against what korvosim recorded in that step; a restarted run's
lines in the folder of its start time; the loads' log lines only with `log
true` (the default) and the library's trace lines only with `debug`; and
with `writeVTK true` the structure's VTK series in the case's VTK/ folder,
read back with VTK's own reader."""

import xml.etree.ElementTree as ElementTree

import numpy as np
import pytest

from nodal_support import assert_done
from test_flap import LAYOUT as FLAP_LAYOUT, SIM as FLAP_SIM

CD = "system/controlDict"
STEPS = 5
DT = 0.01
SIM = ["--steps", str(STEPS), "--dt", str(DT), "--omega", "0,0,2"]
# The tutorials' writePrecision: 12 digits.
RTOL = 1e-10
ATOL = 1e-13


def read_dat(path):
    """A .dat file's comment lines and its rows of numbers."""
    comments, rows = [], []
    for line in path.read_text().splitlines():
        if line.startswith("#"):
            comments.append(line)
        elif line.strip():
            rows.append([float(v) for v in line.split()])
    return comments, np.array(rows)


def columns(comments):
    """The column names of a .dat file's last comment line."""
    return comments[-1].lstrip("# ").split()


def coupling_entries(case, entries):
    """Adds entries to the coupling's dictionary (after its connectTimeout,
    which only the coupling has)."""
    case.edit(CD, r"^(\s*connectTimeout\s+\d+;)", r"\1 " + entries)


def assert_rows_match_the_record(dat, ends, fields):
    """Each row of dat is a step end of the record: time, step, then the
    record's items (by name, in order, each turned by its function)."""
    assert len(dat) == len(ends)
    for row, m in zip(dat, ends):
        assert row[0] == pytest.approx((m["step"] + 1) * DT, abs=1e-12)
        assert row[1] == m["step"]
        want = np.concatenate([f(m) for f in fields])
        np.testing.assert_allclose(row[2:], want, rtol=RTOL, atol=ATOL)


def ref_item(name):
    return lambda m: np.array(m["items"][name])


def ref_matrix_rows(m):
    # The record holds R column by column; pose.dat row by row.
    return np.array(m["items"]["k_ref_r"]).reshape(3, 3).T.ravel()


@pytest.fixture(params=[1, 2], ids=["serial", "2 ranks"])
def rigid(request, case):
    """The tutorial with writeVTK, STEPS steps, serially and on 2 ranks."""
    case.steps(STEPS)
    coupling_entries(case, "writeVTK true;")
    r = case.run(SIM, np=request.param)
    assert_done(r, STEPS)
    return r


def test_pose_and_loads_files_hold_every_step_the_solver_recorded(rigid):
    root = rigid.case.path / "postProcessing" / "body" / "0"
    ends = rigid.record.step_ends()

    comments, pose = read_dat(root / "pose.dat")
    assert any("Units" in c and "[m]" in c and "[rad/s]" in c for c in comments)
    assert columns(comments) == (["Time", "step", "x_x", "x_y", "x_z"]
                                 + [f"R_{i}{j}" for i in "xyz" for j in "xyz"]
                                 + ["v_x", "v_y", "v_z", "omega_x", "omega_y", "omega_z"])
    assert_rows_match_the_record(pose, ends, [ref_item("k_ref_x"), ref_matrix_rows,
                                              ref_item("k_ref_xp"), ref_item("k_ref_omega")])

    comments, loads = read_dat(root / "loads.dat")
    assert any("Units" in c and "[N]" in c and "[N m]" in c for c in comments)
    assert columns(comments) == ["Time", "step", "F_x", "F_y", "F_z", "M_x", "M_y", "M_z"]
    assert_rows_match_the_record(loads, ends, [ref_item("ref_f"), ref_item("ref_m")])
    assert not (root / "nodeLoads.dat").exists()


def test_a_step_of_several_correctors_is_one_line_with_the_loads_that_closed_it(case):
    case.steps(STEPS)
    case.edit("system/fvSolution", r"nOuterCorrectors \d+;", "nOuterCorrectors 3;")
    coupling_entries(case, "writeVTK true;")
    r = case.run(SIM)
    assert_done(r, STEPS)
    assert len(r.record.messages) == 3 * STEPS
    _, loads = read_dat(r.case.path / "postProcessing" / "body" / "0" / "loads.dat")
    assert_rows_match_the_record(loads, r.record.step_ends(), [ref_item("ref_f"), ref_item("ref_m")])
    vtk = pytest.importorskip("vtkmodules.vtkIOXML", reason="VTK's Python modules (python3-paraview) are not installed")
    frame = read_vtp(vtk, r.case.path / "VTK" / "body" / "body_000002.vtp")
    assert frame["field"]["iterations"] == [3]


@pytest.mark.parametrize("entries,load_lines,trace_lines", [
    ("", True, False),
    ("log true;", True, False),
    ("log false;", False, False),
    ("debug true;", True, True),
    ("log no; debug yes;", False, True),
], ids=["defaults", "log", "no log", "debug", "debug without log"])
def test_log_and_debug_choose_the_log_lines(case, entries, load_lines, trace_lines):
    case.steps(2)
    coupling_entries(case, entries)
    r = case.run(["--steps", "2", "--dt", str(DT), "--omega", "0,0,2"])
    assert_done(r, 2)
    log = r.foam_log
    assert ("korvoCoupling body: step 1 iteration 0 (step end): force (" in log) == load_lines
    assert ("korvoCoupling body: Initialising Winsock" in log) == trace_lines
    # The set-up's own lines and the files do not depend on either.
    assert "korvoCoupling body: connected to the Korvo solver at 127.0.0.1:" in log
    _, loads = read_dat(r.case.path / "postProcessing" / "body" / "0" / "loads.dat")
    assert len(loads) == 2


@pytest.mark.parametrize("entry,message", [
    ("log maybe;", "log"),
    ("writeVTK 2.5;", "writeVTK"),
    ("debug (1);", "debug"),
], ids=["log", "writeVTK", "debug"])
def test_an_output_switch_that_is_not_one_ends_the_run_naming_it(case, entry, message):
    case.steps(1)
    coupling_entries(case, entry)
    case.set_port(1)
    rc, log = case.foam(1)
    assert rc != 0 and "FOAM FATAL" in log, log[-3000:]
    assert message in log[log.index("FOAM FATAL"):]
    assert "broken while connecting" not in log


def test_a_restarted_run_writes_into_its_start_times_folder_and_the_series_goes_on(case):
    from test_restart import euler123, saved_pose
    case.steps(6)
    case.edit(CD, r"^writeInterval .*", "writeInterval   3;")
    coupling_entries(case, "writeVTK true;")
    first = case.run(["--steps", "6", "--dt", str(DT), "--omega", "0,0,2"])
    assert_done(first, 6)
    case.steps(9)
    _, x6, r6 = saved_pose(case, "0.06")
    second = case.run(["--steps", "3", "--dt", str(DT), "--omega", "0,0,2",
                       "--x0", ",".join(repr(v) for v in x6),
                       "--r0", "euler123:" + ",".join(repr(v) for v in euler123(r6))])
    assert second.foam_rc == 0, second.foam_log[-3000:]
    assert second.record.end == "done"

    root = case.path / "postProcessing" / "body"
    _, before = read_dat(root / "0" / "loads.dat")
    _, after = read_dat(root / "0.06" / "loads.dat")
    assert before[:, 1].tolist() == list(range(6))
    assert after[:, 1].tolist() == [6, 7, 8]
    np.testing.assert_allclose(after[:, 0], [0.07, 0.08, 0.09], atol=1e-12)
    for row, m in zip(after, second.record.step_ends()):
        np.testing.assert_allclose(row[2:], m["items"]["ref_f"] + m["items"]["ref_m"], rtol=RTOL, atol=ATOL)

    # The series holds the first run's steps up to the restart and the
    # second run's after it, each once, in order.
    sets = ElementTree.parse(case.path / "VTK" / "body.pvd").getroot().find("Collection")
    times = [float(d.get("timestep")) for d in sets]
    files = [d.get("file") for d in sets]
    np.testing.assert_allclose(times, [0.01 * (k + 1) for k in range(9)], atol=1e-12)
    assert files == [f"body/body_{k:06d}.vtp" for k in range(9)]
    assert all((case.path / "VTK" / f).exists() for f in files)


def read_vtp(vtk, path):
    """A frame read by VTK's XML reader: its points, point data and field
    data as numpy arrays."""
    from vtkmodules.util.numpy_support import vtk_to_numpy
    reader = vtk.vtkXMLPolyDataReader()
    reader.SetFileName(str(path))
    reader.Update()
    poly = reader.GetOutput()
    assert reader.GetErrorCode() == 0, path
    pd, fd = poly.GetPointData(), poly.GetFieldData()
    return {
        "points": vtk_to_numpy(poly.GetPoints().GetData()),
        "verts": poly.GetNumberOfVerts(),
        "point": {pd.GetArrayName(i): vtk_to_numpy(pd.GetArray(i)) for i in range(pd.GetNumberOfArrays())},
        "field": {fd.GetArrayName(i): vtk_to_numpy(fd.GetAbstractArray(i)).tolist()
                  for i in range(fd.GetNumberOfArrays())},
    }


def test_the_vtk_series_holds_the_reference_node_of_every_step(rigid):
    vtk = pytest.importorskip("vtkmodules.vtkIOXML", reason="VTK's Python modules (python3-paraview) are not installed")
    vtk_dir = rigid.case.path / "VTK"
    sets = ElementTree.parse(vtk_dir / "body.pvd").getroot().find("Collection")
    ends = rigid.record.step_ends()
    assert [d.get("file") for d in sets] == [f"body/body_{k:06d}.vtp" for k in range(STEPS)]
    x_first = np.array(ends[0]["items"]["k_ref_x"])
    for d, m in zip(sets, ends):
        t = (m["step"] + 1) * DT
        assert float(d.get("timestep")) == pytest.approx(t, abs=1e-15)
        f = read_vtp(vtk, vtk_dir / d.get("file"))
        assert f["field"]["TimeValue"] == [pytest.approx(t, abs=1e-15)]
        assert f["field"]["step"] == [m["step"]] and f["field"]["iterations"] == [1]
        assert f["verts"] == 1
        items = m["items"]
        # The record's doubles, unchanged.
        np.testing.assert_array_equal(f["points"], [items["k_ref_x"]])
        np.testing.assert_array_equal(f["point"]["node"], [-1])
        np.testing.assert_array_equal(f["point"]["rotation"], [items["k_ref_r"]])
        np.testing.assert_array_equal(f["point"]["velocity"], [items["k_ref_xp"]])
        np.testing.assert_array_equal(f["point"]["angular_velocity"], [items["k_ref_omega"]])
        np.testing.assert_allclose(f["point"]["displacement"], [np.array(items["k_ref_x"]) - x_first],
                                   rtol=0, atol=1e-15)
        np.testing.assert_allclose(f["point"]["force"], [items["ref_f"]], rtol=1e-15, atol=1e-18)
        np.testing.assert_allclose(f["point"]["moment"], [items["ref_m"]], rtol=1e-15, atol=1e-18)


FLAP_STEPS = 4


@pytest.fixture(scope="module")
def flap(tmp_path_factory, flap_meshed, foam_env):
    import shutil
    from conftest import Case
    d = tmp_path_factory.mktemp("flapout") / "case"
    shutil.copytree(flap_meshed, d)
    c = Case(d, foam_env)
    c.steps(FLAP_STEPS)
    c.edit(CD, r"^(\s*connectTimeout\s+\d+;)", r"\1 writeVTK true;")
    sim = [a if a != "50" else str(FLAP_STEPS) for a in FLAP_SIM]
    r = c.run(sim, layout=FLAP_LAYOUT)
    assert_done(r, FLAP_STEPS)
    return r


def test_node_loads_file_holds_every_nodes_loads_of_every_step(flap):
    root = flap.case.path / "postProcessing" / "flap" / "0"
    assert not (root / "pose.dat").exists() and not (root / "loads.dat").exists()
    comments, dat = read_dat(root / "nodeLoads.dat")
    assert any("Labels of nodes 0..3: 1000 1001 1002 1003" in c for c in comments)
    assert columns(comments)[:8] == ["Time", "step", "F0_x", "F0_y", "F0_z", "M0_x", "M0_y", "M0_z"]
    assert columns(comments)[-1] == "M3_z" and dat.shape[1] == 2 + 4 * 6

    def node_loads(m):
        return np.concatenate([m["nodes"]["node_f"][i] + m["nodes"]["node_m"][i] for i in range(4)])
    assert_rows_match_the_record(dat, flap.record.step_ends(), [node_loads])


def test_the_vtk_series_holds_the_nodes_of_every_step(flap):
    vtk = pytest.importorskip("vtkmodules.vtkIOXML", reason="VTK's Python modules (python3-paraview) are not installed")
    ends = flap.record.step_ends()
    first = ends[0]["nodes"]["k_node_x"]
    for m in ends:
        f = read_vtp(vtk, flap.case.path / "VTK" / "flap" / f"flap_{m['step']:06d}.vtp")
        n = m["nodes"]
        assert f["verts"] == 4
        np.testing.assert_array_equal(f["points"], [n["k_node_x"][i] for i in range(4)])
        np.testing.assert_array_equal(f["point"]["node"], [0, 1, 2, 3])
        np.testing.assert_array_equal(f["point"]["label"], [1000, 1001, 1002, 1003])
        np.testing.assert_array_equal(f["point"]["rotation"], [n["k_node_r"][i] for i in range(4)])
        np.testing.assert_allclose(f["point"]["displacement"],
                                   [np.array(n["k_node_x"][i]) - first[i] for i in range(4)], rtol=0, atol=1e-15)
        np.testing.assert_allclose(f["point"]["force"], [n["node_f"][i] for i in range(4)], rtol=1e-15, atol=1e-18)
        np.testing.assert_allclose(f["point"]["moment"], [n["node_m"][i] for i in range(4)], rtol=1e-15, atol=1e-18)
        np.testing.assert_array_equal(f["point"]["velocity"], [n["k_node_xp"][i] for i in range(4)])
        np.testing.assert_array_equal(f["point"]["angular_velocity"], [n["k_node_omega"][i] for i in range(4)])


def record_converter():
    """The kit's own converter of a record into frames (korvo.vtk), from
    the build's package; skips without it."""
    import os
    import sys
    package = os.environ.get("KORVO_PYTHON_DIR", "")
    if package and package not in sys.path:
        sys.path.insert(0, package)
    return pytest.importorskip("korvo.vtk", reason="the build's Python package korvo (KORVO_PYTHON_DIR) is missing")


def assert_frames_match_the_converters(case_dir, name, vtk):
    """Every frame the adapter wrote holds, in each of its arrays, what
    korvo.vtk makes of korvosim's record for that step."""
    converter = record_converter()
    import korvo.record
    theirs = converter.frames(korvo.record.read(str(case_dir / "korvosim.record")))
    assert theirs
    for frame in theirs:
        mine = read_vtp(vtk, case_dir / "VTK" / name / f"{name}_{frame['step']:06d}.vtp")
        assert mine["field"]["TimeValue"] == [pytest.approx(frame["time"], abs=1e-15)]
        assert mine["field"]["iterations"] == [frame["iterations"]]
        np.testing.assert_array_equal(mine["points"], frame["points"])
        compared = []
        for array, values in mine["point"].items():
            if array not in frame["point_data"]:
                continue
            want = np.asarray(frame["point_data"][array])
            if want.ndim == 3:      # matrices: column by column
                want = np.swapaxes(want, 1, 2).reshape(len(want), 9)
            np.testing.assert_array_equal(values, want, err_msg=f"step {frame['step']}: {array}")
            compared.append(array)
        if len(frame["points"]):
            assert {"node", "displacement", "rotation", "force", "moment"} <= set(compared)
        for array, values in frame["field_data"].items():
            np.testing.assert_array_equal(mine["field"][array], values, err_msg=f"step {frame['step']}: {array}")


def test_the_frames_are_the_record_converters_frames_of_the_same_steps(rigid, flap):
    vtk = pytest.importorskip("vtkmodules.vtkIOXML", reason="VTK's Python modules (python3-paraview) are not installed")
    assert_frames_match_the_converters(rigid.case.path, "body", vtk)
    assert_frames_match_the_converters(flap.case.path, "flap", vtk)


MODAL_STEPS = 4


@pytest.fixture(scope="module")
def modal(tmp_path_factory, foam_env):
    from conftest import SECTION, mesh_copy
    from test_modal import section_case
    meshed = mesh_copy(tmp_path_factory, foam_env, SECTION)
    import subprocess
    subprocess.run([str(meshed / "writeModeShapes")], check=True, timeout=60)
    c = section_case(tmp_path_factory, meshed, foam_env, "modalout")
    c.steps(MODAL_STEPS)
    c.edit(CD, r"^(\s*connectTimeout\s+\d+;)", r"\1 writeVTK true;")
    r = c.run(["--dynamics", "linear", "--steps", str(MODAL_STEPS), "--dt", str(DT), "--mode-freq", "2,3",
               "--mode-mass", "0.1,1e-3", "--damping", "0.02", "--mode-q0", "0", "--mode-qp0", "0.1,0.4"],
              layout=["--modes", "2"])
    assert_done(r, MODAL_STEPS)
    return r


def test_modes_file_holds_the_coordinates_and_generalised_forces_of_every_step(modal):
    from test_modal import mode_values
    root = modal.case.path / "postProcessing" / "section" / "0"
    comments, dat = read_dat(root / "modes.dat")
    assert any("Units" in c for c in comments)
    assert columns(comments) == ["Time", "step", "q0", "q1", "qp0", "qp1", "p0", "p1"]
    assert_rows_match_the_record(dat, modal.record.step_ends(), [
        lambda m: mode_values(m, "k_mode_q", 2), lambda m: mode_values(m, "k_mode_qp", 2),
        lambda m: mode_values(m, "mode_p", 2)])
    assert "(2 modes: q " in modal.foam_log


def test_the_modal_frames_are_the_record_converters_frames(modal):
    vtk = pytest.importorskip("vtkmodules.vtkIOXML", reason="VTK's Python modules (python3-paraview) are not installed")
    assert_frames_match_the_converters(modal.case.path, "section", vtk)
