"""A korvosim record as a VTK time series, for ParaView.

    python3 -m korvo.vtk RECORD OUTDIR [--dt SECONDS] [--name NAME]

writes OUTDIR/NAME.pvd (NAME: the record's name without its extension)
and one frame per time step in OUTDIR/NAME/, NAME_<step>.vtp, and prints
the .pvd's path.  ParaView opens the .pvd as one data set with a time
each frame; opened beside a flow case that runs on the same clock, flow
and structure play in one scene.

A frame is a VTK poly data set of points, each a vertex cell: the nodes
0 .. N-1 at their positions, then the reference node.  Its point data:

    node                  the node's number, -1 for the reference node
    displacement          position minus the position in the first message (m)
    rotation              the orientation R, a tensor: nine values column by
                          column (component i + 3 j is R[i, j]), as the record
                          and the wire hold them and as VTK's tensor glyphs take
                          them (the first three are the body's x axis)
    rotation_vector       the rotation vector of R, of length 0 to pi (rad)
    velocity, angular_velocity, acceleration, angular_acceleration
    force, moment         the loads the external code sent (N, N m)
    label, load_label     the label sent with the kinematics, and with the loads

and its field data: TimeValue (the frame's time, which ParaView shows),
step, iterations (the messages of the step), and for a modal coupling q,
qp (the modal coordinates sent) and p (the generalised forces received),
one value per mode.

A step's frame holds the kinematics of its last message that has them
and the loads of its last message that has loads (after a bare
GOTO_NEXT_STEP the solver keeps the loads it received last), so it is the
state the step ended in.  An array is written where the record has the
item; a node or a step without it is NaN.  The time of step s is
t = (s+1) dt, dt the time step the record holds (korvosim writes it) or
--dt; values are the record's doubles, unchanged.

The frames are written by VTK's own XML writer (VTK's Python modules,
which Debian's python3-vtk9 or python3-paraview provide), imported only
when a series is written; the .pvd, a list of file names and times, with
Python's XML module.
"""

import argparse
import math
import os
import re
import sys
import xml.etree.ElementTree as ElementTree

import numpy as np

from . import rotation as _rot
from . import record as _record

__all__ = ["VtkMissingError", "frames", "main", "write"]

# Point data: (array name, the nodes' item, the reference node's item).
POINT_DATA = [
    ("velocity", "k_node_xp", "k_ref_xp"),
    ("angular_velocity", "k_node_omega", "k_ref_omega"),
    ("acceleration", "k_node_xpp", "k_ref_xpp"),
    ("angular_acceleration", "k_node_omegap", "k_ref_omegap"),
    ("force", "node_f", "ref_f"),
    ("moment", "node_m", "ref_m"),
    ("label", "k_node_label", "k_ref_label"),
    ("load_label", "node_label", "ref_label"),
]
# Field data of a modal coupling: (array name, item).
FIELD_DATA = [("q", "k_mode_q"), ("qp", "k_mode_qp"), ("p", "mode_p")]
ORIENTATION = ("r", "theta", "euler123")
LARGEST = 1e300         # times beyond this are refused: ParaView's own arithmetic overflows near 1e308


class VtkMissingError(ImportError):
    """VTK's Python modules are not installed."""


def frames(rec, dt=None):
    """The frames of a Record: a list of dicts, one per time step in order,
    each with "time", "step", "iterations", "points" (P, 3), "point_data"
    (name -> (P, ...) array) and "field_data" (name -> 1-D array).

    dt: the time step in seconds (None: the record's, rec.dt).  Raises
    ValueError when the record has no time step, no positions for its
    nodes or reference node (korvosim records them with --record-sent), or
    nothing to write.
    """
    if dt is None:
        dt = getattr(rec, "dt", None)
        if dt is None:
            raise ValueError("the record has no time step (a record of an older korvosim): give it with --dt SECONDS")
    if not 0 < dt < math.inf:
        raise ValueError("the time step %r is not a positive number of seconds" % dt)
    if len(rec) == 0:
        raise ValueError("the record has no messages")
    nodes = max([rec[k].shape[1] for k in rec.items if k.startswith(("node_", "k_node_"))] or [0])
    refnode = any(k.startswith(("ref_", "k_ref_")) for k in rec.items)
    if nodes and "k_node_x" not in rec:
        raise ValueError("the record has no node positions (korvosim records them with --record-sent)")
    if refnode and "k_ref_x" not in rec:
        raise ValueError("the record has no reference-node positions (korvosim records them with --record-sent)")
    modal = [(name, item) for name, item in FIELD_DATA if item in rec]
    if not nodes and not refnode and not modal:
        raise ValueError("the record has no nodes, reference node or modes to write")

    steps, first = np.unique(rec.steps, return_index=True)
    times = (steps + 1) * dt
    if not np.abs(times).max() <= LARGEST:
        raise ValueError("the time step %r s puts the record's last steps beyond %g s" % (dt, LARGEST))
    ends = np.append(first[1:], len(rec))

    # Every point array over the whole record, (messages, points, ...), the
    # nodes first and then the reference node.
    per_message = {}
    points_item = _joined(rec, "k_node_x", "k_ref_x", nodes, refnode, (3,))
    if points_item is not None:
        per_message["displacement"] = (points_item[0] - _first(points_item[0]), points_item[1])
    node_form = next((f for f in ORIENTATION if "k_node_" + f in rec), None)
    ref_form = next((f for f in ORIENTATION if "k_ref_" + f in rec), None)
    if node_form or ref_form:
        node_r = _matrices(rec, "k_node_", node_form)
        ref_r = _matrices(rec, "k_ref_", ref_form)
        rotation = _joined_values(node_r, ref_r, len(rec), nodes, refnode, (3, 3))
        per_message["rotation"] = rotation
        per_message["rotation_vector"] = (_rot.mat_to_theta(rotation[0]), rotation[1])
    for name, node_item, ref_item in POINT_DATA:
        joined = _joined(rec, node_item, ref_item, nodes, refnode, None)
        if joined is not None:
            per_message[name] = joined

    out = []
    for k, step in enumerate(steps):
        messages = np.arange(first[k], ends[k])
        frame = {"time": float(times[k]), "step": int(step), "iterations": len(messages), "point_data": {},
                 "field_data": {}}
        if points_item is not None:
            frame["points"] = _last(points_item, messages)
        else:
            frame["points"] = np.zeros((0, 3))
        for name, values in per_message.items():
            frame["point_data"][name] = _last(values, messages)
        if points_item is not None:
            frame["point_data"]["node"] = np.append(np.arange(nodes), [-1] * refnode).astype(np.int64)
        for name, item in modal:
            frame["field_data"][name] = _last((rec[item], rec.present[item]), messages)
        out.append(frame)
    return out


def _matrices(rec, prefix, form):
    """The orientation item of the nodes or the reference node as matrices, or None."""
    if form is None:
        return None
    return _rot.to_mat(rec[prefix + form], "mat" if form == "r" else form)


def _joined(rec, node_item, ref_item, nodes, refnode, shape):
    """An item of the nodes and its counterpart of the reference node as one
    (messages, points, ...) array and its (messages, points) presence; None
    when the record has neither."""
    node_values = rec[node_item] if node_item in rec else None
    ref_values = rec[ref_item] if ref_item in rec else None
    if node_values is None and ref_values is None:
        return None
    if shape is None:
        shape = (node_values if node_values is not None else ref_values).shape[1 + (node_values is not None):]
    values, present = _joined_values(node_values, ref_values, len(rec), nodes, refnode, shape)
    if node_values is not None:
        present[:, :node_values.shape[1]] = rec.present[node_item]
    if ref_values is not None:
        present[:, nodes] = rec.present[ref_item]
    return values, present


def _joined_values(node_values, ref_values, messages, nodes, refnode, shape):
    values = np.full((messages, nodes + refnode) + tuple(shape), np.nan)
    if node_values is not None:
        values[:, :node_values.shape[1]] = node_values
    if ref_values is not None and refnode:
        values[:, nodes] = ref_values
    present = ~np.isnan(values.reshape(values.shape[:2] + (-1,))).all(axis=2)
    return values, present


def _first(values):
    """Each point's value in the first message that has it, (points, ...)."""
    has = ~np.isnan(values.reshape(values.shape[:2] + (-1,))).any(axis=2)
    return values[np.argmax(has, axis=0), np.arange(values.shape[1])]


def _last(item, messages):
    """Each point's (or mode's) value in the last of the messages that has
    it, NaN where none has."""
    values, present = item
    has = present[messages]
    # The last message that has it: the first from the end.
    last = len(messages) - 1 - np.argmax(has[::-1], axis=0)
    out = values[messages[last], np.arange(values.shape[1])]
    out[~has.any(axis=0)] = np.nan
    return out


def _vtk():
    """VTK's modules the writer needs, imported on first use."""
    try:
        from vtkmodules.util import numpy_support
        from vtkmodules.vtkCommonCore import vtkPoints
        from vtkmodules.vtkCommonDataModel import vtkCellArray, vtkPolyData
        from vtkmodules.vtkIOXML import vtkXMLPolyDataWriter
    except ImportError as e:
        raise VtkMissingError("korvo.vtk needs VTK's Python modules (Debian: python3-vtk9, or python3-paraview "
                              "with ParaView): %s" % e) from None
    return numpy_support, vtkPoints, vtkCellArray, vtkPolyData, vtkXMLPolyDataWriter


def write(rec, outdir, name="record", dt=None):
    """Writes a Record as a VTK time series: outdir/name.pvd and the frames
    in outdir/name/ (made as needed; a series of the same name is
    replaced, its frames that this one has not too).  Returns the .pvd's
    path.

    Raises ValueError as frames() does and for a name that is not a plain
    file name, VtkMissingError without VTK's Python modules, OSError when a
    file cannot be written.  The .pvd is written last, in one piece, so it
    never lists a frame that is not there.
    """
    if not name or name in (".", "..") or os.sep in name or (os.altsep and os.altsep in name):
        raise ValueError("%r is not a plain file name" % name)
    series = frames(rec, dt)
    numpy_support, vtkPoints, vtkCellArray, vtkPolyData, vtkXMLPolyDataWriter = _vtk()
    folder = os.path.join(outdir, name)
    os.makedirs(folder, exist_ok=True)
    digits = max(6, len(str(series[-1]["step"])))
    collection = ElementTree.Element("VTKFile", type="Collection", version="0.1", byte_order="LittleEndian")
    datasets = ElementTree.SubElement(collection, "Collection")
    for frame in series:
        file_name = "%s_%0*d.vtp" % (name, digits, frame["step"])
        poly = vtkPolyData()
        points = vtkPoints()
        points.SetDataTypeToDouble()
        points.SetData(_array(numpy_support, "points", frame["points"]))
        poly.SetPoints(points)
        count = len(frame["points"])
        cells = vtkCellArray()
        cells.SetData(numpy_support.numpy_to_vtkIdTypeArray(np.arange(count + 1, dtype=np.int64), deep=1),
                      numpy_support.numpy_to_vtkIdTypeArray(np.arange(count, dtype=np.int64), deep=1))
        poly.SetVerts(cells)
        for array_name, values in frame["point_data"].items():
            poly.GetPointData().AddArray(_array(numpy_support, array_name, values))
        fields = dict(frame["field_data"], TimeValue=np.array([frame["time"]]),
                      step=np.array([frame["step"]], dtype=np.int64),
                      iterations=np.array([frame["iterations"]], dtype=np.int64))
        for array_name, values in fields.items():
            poly.GetFieldData().AddArray(_array(numpy_support, array_name, values))
        writer = vtkXMLPolyDataWriter()
        path = os.path.join(folder, file_name)
        writer.SetFileName(path)
        writer.SetInputData(poly)
        writer.SetDataModeToAppended()
        writer.EncodeAppendedDataOff()
        if writer.Write() != 1:
            raise OSError("cannot write %s" % path)
        ElementTree.SubElement(datasets, "DataSet", timestep=repr(frame["time"]), group="", part="0",
                               file="%s/%s" % (name, file_name))
    ElementTree.indent(collection)
    pvd = os.path.join(outdir, name + ".pvd")
    partial = pvd + ".part"
    ElementTree.ElementTree(collection).write(partial, encoding="utf-8", xml_declaration=True)
    os.replace(partial, pvd)
    # Frames of an earlier series of that name that this one has not
    # replaced (a longer run) would lie beside it, listed nowhere.
    written = {"%s_%0*d.vtp" % (name, digits, frame["step"]) for frame in series}
    frame_name = re.compile(re.escape(name) + r"_[0-9]{6,}\.vtp\Z")
    for old in os.listdir(folder):
        if frame_name.match(old) and old not in written:
            os.remove(os.path.join(folder, old))
    return pvd


def _array(numpy_support, name, values):
    """A VTK array of its own (deep) copy of values: (P,) one component,
    (P, k) k components, (P, 3, 3) nine, column by column."""
    values = np.asarray(values)
    if values.ndim == 3:
        values = np.swapaxes(values, 1, 2).reshape(len(values), 9)
    dtype = np.int64 if values.dtype.kind in "iu" else np.float64
    array = numpy_support.numpy_to_vtk(np.ascontiguousarray(values, dtype=dtype), deep=1)
    array.SetName(name)
    return array


def _positive(text):
    try:
        value = float(text)
    except ValueError:
        value = 0.0
    if not 0 < value < math.inf:
        raise argparse.ArgumentTypeError("%r is not a positive number of seconds" % text)
    return value


def main(argv=None):
    """The command line; returns the exit status (0, or 1 after a message;
    a bad option ends with status 2 and the usage)."""
    parser = argparse.ArgumentParser(prog="python3 -m korvo.vtk",
                                     description="Writes a korvosim record as a VTK time series (.pvd) for ParaView.")
    parser.add_argument("record", help="the record file (korvosim --record FILE --record-sent)")
    parser.add_argument("outdir", help="the folder to write NAME.pvd and NAME/ into (made as needed)")
    parser.add_argument("--dt", type=_positive, metavar="SECONDS",
                        help="the time step (default: the record's, which korvosim writes)")
    parser.add_argument("--name", help="the series' name (default: the record's file name without its extension)")
    args = parser.parse_args(argv)
    name = args.name if args.name is not None else os.path.splitext(os.path.basename(args.record))[0]
    if args.name is not None and (not name or name in (".", "..") or "/" in name or os.sep in name):
        parser.error("argument --name: %r is not a plain file name" % name)
    try:
        pvd = write(_record.read(args.record), args.outdir, name or "record", args.dt)
    except (OSError, ValueError, ImportError) as e:
        print("korvo.vtk: %s" % e, file=sys.stderr)
        return 1
    print(pvd)
    return 0


if __name__ == "__main__":
    sys.exit(main())
