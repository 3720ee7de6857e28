"""The tutorial's scene drawn by ParaView: the flow's speed around the body
and the body where the solver put it, one PNG per time foamToVTK wrote.

    pvbatch render.py PVRENDER [--size W,H]

A script for ParaView's batch interpreter, run in the case after Allrun's
foamToVTK (Allrun runs it).  PVRENDER is the kit's korvo/pvrender.py, whose
functions draw the structure series (VTK/body.pvd, the coupling's
writeVTK); it is loaded from that file alone, so pvbatch needs nothing of
the kit's package but it.  For every time of VTK/<case>.vtm.series it
draws, seen from above (the channel's centre (1, 0) in the middle, 1.4
high): the mid-plane of the flow (z = 0) coloured by the speed |U| (0 to
1.5 m/s, with its colour bar), the body's section at that plane filled in
white, and the reference node from the structure series (a point
coloured by its displacement, 0 to 2 cm, with its colour bar), into render_<time>.png (1200 x 400 pixels, or --size).  It prints
a line per picture,

    render: render_0.2.png: t = 0.2, body at (0.0112 0 0)

and ends with status 2 and its usage for bad arguments, 1 with a message
when the case has no flow series or structure series, or a picture cannot
be written.
"""

import glob
import importlib
import json
import os
import sys

SPEED_RANGE = (0.0, 1.5)
DISPLACEMENT_RANGE = (0.0, 0.02)
# The channel's part in the picture: its centre and half its height, the
# width following the picture's.
CENTRE = (1.0, 0.0)
HALF_HEIGHT = 0.7


def usage():
    print("usage: pvbatch render.py PVRENDER [--size W,H]", file=sys.stderr)
    return 2


def load(path):
    """korvo/pvrender.py as a module of its own: pvbatch's interpreter has
    no korvo package, and the script needs nothing of it but itself."""
    sys.path.insert(0, os.path.dirname(os.path.abspath(path)))
    return importlib.import_module(os.path.splitext(os.path.basename(path))[0])


def flow_times():
    """The flow's frames foamToVTK wrote: (time, folder of the frame),
    in time order; [] without a series."""
    found = sorted(glob.glob(os.path.join("VTK", "*.vtm.series")))
    if len(found) != 1:
        return []
    with open(found[0]) as f:
        files = json.load(f)["files"]
    out = []
    for entry in files:
        stem = os.path.join("VTK", entry["name"][:-len(".vtm")])
        out.append((float(entry["time"]), stem))
    return sorted(out)


def draw(simple, pvrender, structure, t, stem, size):
    """One picture of time t: returns its name and the body's position."""
    view = simple.CreateView("RenderView")
    made = []
    try:
        view.ViewSize = list(size)
        view.ViewTime = t
        view.OrientationAxesVisibility = 0
        view.Background = [0.0, 0.0, 0.0]
        if hasattr(view, "UseColorPaletteForBackground"):
            view.UseColorPaletteForBackground = 0

        flow = simple.XMLUnstructuredGridReader(FileName=[os.path.join(stem, "internal.vtu")])
        plane = simple.Slice(Input=flow)
        plane.SliceType = "Plane"
        plane.SliceType.Origin = [0.0, 0.0, 0.0]
        plane.SliceType.Normal = [0.0, 0.0, 1.0]
        # Behind the structure's points, which ParaView draws as flat
        # sprites at their own depth: behind the flow's plane otherwise.
        back = simple.Transform(Input=plane)
        back.Transform = "Transform"
        back.Transform.Translate = [0.0, 0.0, -1.0]
        made += [back, plane, flow]
        shown = simple.Show(back, view)
        simple.ColorBy(shown, ("POINTS", "U", "Magnitude"))
        lut = simple.GetColorTransferFunction("U")
        lut.RescaleTransferFunction(*SPEED_RANGE)
        lut.AutomaticRescaleRangeMode = "Never"
        bar = simple.GetScalarBar(lut, view)
        bar.Title = "|U| (m/s)"
        bar.ComponentTitle = ""
        shown.SetScalarBarVisibility(view, True)

        # The body's patch is parallel to the view: its section at the
        # mid-plane, filled, between the flow and the structure.
        body = simple.XMLPolyDataReader(FileName=[os.path.join(stem, "boundary", "body.vtp")])
        section = simple.Slice(Input=body)
        section.SliceType = "Plane"
        section.SliceType.Origin = [0.0, 0.0, 0.0]
        section.SliceType.Normal = [0.0, 0.0, 1.0]
        filled = simple.Delaunay2D(Input=section)
        behind = simple.Transform(Input=filled)
        behind.Transform = "Transform"
        behind.Transform.Translate = [0.0, 0.0, -0.5]
        made += [behind, filled, section, body]
        solid = simple.Show(behind, view)
        simple.ColorBy(solid, ("POINTS", None))
        solid.AmbientColor = solid.DiffuseColor = [1.0, 1.0, 1.0]
        solid.Ambient, solid.Diffuse = 1.0, 0.0

        # The reference node: a point on the white body, coloured by how
        # far it moved, on a scale of its own.
        pvrender.show_structure(simple, view, structure, t, colour="displacement", point_size=10.0)
        moved = simple.GetColorTransferFunction("displacement")
        moved.RescaleTransferFunction(*DISPLACEMENT_RANGE)
        moved.AutomaticRescaleRangeMode = "Never"
        moved_bar = simple.GetScalarBar(moved, view)
        moved_bar.Title = "body's displacement (m)"
        moved_bar.ComponentTitle = ""
        structure.UpdatePipeline(t)
        bounds = structure.GetDataInformation().GetBounds()
        pvrender.from_above(view)
        simple.Render(view)
        # Moved across the view only: the depth range stays the one fitted.
        view.CameraFocalPoint = [CENTRE[0], CENTRE[1], view.CameraFocalPoint[2]]
        view.CameraPosition = [CENTRE[0], CENTRE[1], view.CameraPosition[2]]
        view.CameraParallelScale = HALF_HEIGHT
        simple.Render(view)
        name = "render_%g.png" % t
        if os.path.exists(name):
            os.remove(name)
        simple.SaveScreenshot(name, view, ImageResolution=list(size))
        if not os.path.isfile(name):
            raise OSError("%s: the picture could not be written" % name)
        return name, (bounds[0], bounds[2], bounds[4])
    finally:
        # A view left to the interpreter's end takes its GL context down
        # after the X connection (an X error, pvbatch's status 1).
        simple.Delete(view)
        for s in made:
            simple.Delete(s)


def main(argv):
    if len(argv) not in (1, 3) or (len(argv) == 3 and argv[1] != "--size"):
        return usage()
    size = (1200, 400)
    if len(argv) == 3:
        try:
            size = tuple(int(v) for v in argv[2].split(","))
        except ValueError:
            return usage()
        if len(size) != 2 or not all(16 <= v <= 8192 for v in size):
            return usage()
    if not os.path.isfile(argv[0]):
        print("render: %s: no such file (the kit's korvo/pvrender.py)" % argv[0], file=sys.stderr)
        return 1
    pvrender = load(argv[0])
    from paraview import simple     # ParaView's interpreter only

    times = flow_times()
    if not times:
        print("render: no flow series in VTK/ (run foamToVTK first)", file=sys.stderr)
        return 1
    structure, structure_times = pvrender.open_series(simple, os.path.join("VTK", "body.pvd"))
    if structure is None:
        print("render: VTK/body.pvd: no structure series (the coupling's writeVTK)", file=sys.stderr)
        return 1
    for t, stem in times:
        try:
            name, at = draw(simple, pvrender, structure, t, stem, size)
        except (OSError, ValueError) as e:
            print("render: %s" % e, file=sys.stderr)
            return 1
        print("render: %s: t = %g, body at (%.3g %.3g %.3g)" % ((name, t) + at))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
