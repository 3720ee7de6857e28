"""A picture of a structure series (python3 -m korvo.vtk) drawn by ParaView.

    pvbatch pvrender.py SERIES.pvd OUT.png [--time T] [--size W,H]
                        [--colour ARRAY | --plain] [--point-size PIXELS]

A script for ParaView's batch interpreter, not for python3: it imports
ParaView's own modules alone, so a flow case can be added to the scene
(paraview.simple's readers) before the picture is taken.  pvbatch needs a
display; without one, run it in a virtual X server:

    xvfb-run -a pvbatch "$(python3 -c 'import korvo.pvrender as m; print(m.__file__)')" run.pvd run.png

Its functions (open_series, show_structure, from_above) build the same
scene in a script of your own.  It draws the frame at time T (default: the last; otherwise the last frame
at or before T) as points, seen from above (down the z axis, parallel
projection) and fitted to the picture, coloured by the magnitude of a
point array (default displacement) with its colour bar, or with --plain in
white on black, nothing else drawn.  It prints one line:

    pvrender: OUT.png: t = T of N times (FIRST to LAST), P points

and ends with status 2 and its usage for a bad option, 1 with a message
when the series cannot be read, has no such array or the picture cannot be
written.
"""

import argparse
import os
import sys

__all__ = ["from_above", "main", "open_series", "show_structure"]


def options(argv):
    parser = argparse.ArgumentParser(prog="pvbatch pvrender.py",
                                     description="Draws a korvo.vtk structure series with ParaView into a PNG.")
    parser.add_argument("series", help="the .pvd that python3 -m korvo.vtk wrote")
    parser.add_argument("output", help="the PNG to write")
    parser.add_argument("--time", type=float, help="the time to draw (default: the last frame's)")
    parser.add_argument("--size", type=size, default=(800, 600), metavar="W,H",
                        help="the picture's size in pixels (default 800,600)")
    parser.add_argument("--colour", default="displacement", metavar="ARRAY",
                        help="the point array whose magnitude colours the points (default displacement)")
    parser.add_argument("--plain", action="store_true", help="white points on black, without colour bar")
    parser.add_argument("--point-size", type=float, default=12.0, metavar="PIXELS",
                        help="the points' diameter (default 12)")
    args = parser.parse_args(argv)
    if args.time is not None and not abs(args.time) <= 1e300:
        parser.error("argument --time: %r is not a number" % args.time)
    if not 0 < args.point_size <= 200:
        parser.error("argument --point-size: %r is not from 0 to 200 pixels" % args.point_size)
    return args


def size(text):
    try:
        width, height = (int(v) for v in text.split(","))
    except ValueError:
        raise argparse.ArgumentTypeError("%r is not W,H in pixels" % text) from None
    if not (16 <= width <= 8192 and 16 <= height <= 8192):
        raise argparse.ArgumentTypeError("%r is not W,H from 16 to 8192 pixels" % text)
    return width, height


def open_series(simple, path):
    """ParaView's reader of a .pvd and its times; None and [] when it
    cannot be read or holds no time."""
    reader = simple.PVDReader(FileName=path)
    times = reader.TimestepValues
    times = list(times) if hasattr(times, "__len__") else [times]
    if not times or reader.GetDataInformation().GetNumberOfPoints() is None:
        return None, []
    return reader, times


def show_structure(simple, view, reader, at, colour="displacement", point_size=12.0):
    """Shows the series' points in the view at time at: coloured by the
    magnitude of the point array colour, or white when colour is None.
    Returns the representation; ValueError for an array the series lacks."""
    shown = simple.Show(reader, view)
    shown.SetRepresentationType("Points")
    shown.PointSize = point_size
    shown.RenderPointsAsSpheres = 1
    reader.UpdatePipeline(at)
    arrays = list(reader.PointData.keys())
    if colour is None:
        simple.ColorBy(shown, ("POINTS", None))
        shown.AmbientColor = shown.DiffuseColor = [1.0, 1.0, 1.0]
        shown.Ambient, shown.Diffuse = 1.0, 0.0     # flat white, whatever the light
    elif colour in arrays:
        simple.ColorBy(shown, ("POINTS", colour, "Magnitude"))
        shown.RescaleTransferFunctionToDataRange(False, True)
        shown.SetScalarBarVisibility(view, True)
    else:
        raise ValueError("--colour %s: the series has no point array %s (it has %s)" % (
            colour, colour, ", ".join(arrays) or "none"))
    return shown


def from_above(view):
    """Looks down the z axis (y up, parallel projection) at all that is shown."""
    view.CameraParallelProjection = 1
    view.CameraPosition = [0.0, 0.0, 1.0]
    view.CameraFocalPoint = [0.0, 0.0, 0.0]
    view.CameraViewUp = [0.0, 1.0, 0.0]
    view.ResetCamera()
    view.CameraParallelScale *= 1.15        # the outer points whole, not cut by the edge


def main(argv=None):
    """The command line; returns the exit status (0, or 1 after a message;
    a bad option ends with status 2 and the usage)."""
    args = options(sys.argv[1:] if argv is None else argv)
    from paraview import simple     # ParaView's interpreter only

    if not os.path.isfile(args.series):
        print("pvrender: %s: no such file" % args.series, file=sys.stderr)
        return 1
    reader, times = open_series(simple, args.series)
    if reader is None:
        print("pvrender: %s: no time series" % args.series, file=sys.stderr)
        return 1
    at = times[-1] if args.time is None else max([t for t in times if t <= args.time] or [times[0]])
    view = simple.CreateView("RenderView")
    try:
        view.ViewSize = list(args.size)
        view.ViewTime = at
        view.OrientationAxesVisibility = 0
        view.Background = [0.0, 0.0, 0.0]
        if hasattr(view, "UseColorPaletteForBackground"):
            view.UseColorPaletteForBackground = 0
        try:
            show_structure(simple, view, reader, at, None if args.plain else args.colour, args.point_size)
        except ValueError as e:
            print("pvrender: %s" % e, file=sys.stderr)
            return 1
        points = reader.GetDataInformation().GetNumberOfPoints()
        from_above(view)
        simple.Render(view)
        before = _stamp(args.output)
        simple.SaveScreenshot(args.output, view, ImageResolution=list(args.size))
        if _stamp(args.output) in (before, None):
            print("pvrender: %s: the picture could not be written" % args.output, file=sys.stderr)
            return 1
    finally:
        # A view left to the interpreter's end takes its GL context down
        # after the X connection, an X error, and pvbatch ends with status 1.
        simple.Delete(view)
    print("pvrender: %s: t = %r of %d times (%r to %r), %d points" % (args.output, at, len(times), times[0],
                                                                       times[-1], points))
    return 0


def _stamp(path):
    """What tells a file written now from the one before: (modified, size), None when absent."""
    try:
        st = os.stat(path)
    except OSError:
        return None
    return st.st_mtime_ns, st.st_size


if __name__ == "__main__":
    sys.exit(main())
