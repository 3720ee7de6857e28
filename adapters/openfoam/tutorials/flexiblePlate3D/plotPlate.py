#!/usr/bin/env python3
"""The plate's deformed surface at the case's last time, drawn into a PNG.

    python3 plotPlate.py OUT.png [--case DIR] [--scale S]

Reads the undeformed mesh (constant/polyMesh: the plate patch's faces and
points), the points of the last written time (<time>/polyMesh/points, a
serial or reconstructed case) and the nodes' last positions from
korvosim.record, and draws the plate seen obliquely from downstream: its
faces coloured by the displacement's magnitude, the undeformed plate's
outline in grey and the solver's nodes as black dots.  --scale magnifies
the displacements drawn (the colours stay true).  matplotlib draws without a
display (its Agg backend), so this runs on any headless machine.  Prints

    plotPlate: OUT.png: t = T, F faces, largest displacement D m

and ends with status 1 and a message when the case cannot be read or the
picture written, or without numpy and matplotlib.
"""

import argparse
import pathlib
import re
import sys

try:
    import numpy as np
    import matplotlib
except ImportError as e:
    sys.exit("plotPlate: %s needs numpy and matplotlib (%s); PYTHON names another interpreter for Allrun"
             % (sys.executable, e))

PATCH = "plate"


def foam_list(path):
    """The entries of an ASCII OpenFOAM list file (points, faces) as lists
    of numbers."""
    text = pathlib.Path(path).read_text()
    head = text.index("}") if "FoamFile" in text else 0
    m = re.compile(r"^\s*(\d+)\s*\n\s*\(", re.M).search(text, head)
    if m is None:
        raise ValueError("%s: not an ASCII list" % path)
    n = int(m.group(1))
    items = re.findall(r"\(([^()]*)\)", text[m.end():])[:n]
    if len(items) != n:
        raise ValueError("%s: %d entries, not %d" % (path, len(items), n))
    return [[float(v) for v in item.split()] for item in items]


def patch_faces(mesh, name):
    """The faces (point labels) of a patch of the mesh in folder mesh."""
    text = (mesh / "boundary").read_text()
    m = re.search(r"\b" + name + r"\s*\{([^}]*)\}", text)
    if m is None:
        raise ValueError("%s: no patch %s" % (mesh / "boundary", name))
    n = int(re.search(r"nFaces\s+(\d+);", m.group(1)).group(1))
    start = int(re.search(r"startFace\s+(\d+);", m.group(1)).group(1))
    faces = foam_list(mesh / "faces")[start:start + n]
    return [[int(v) for v in f] for f in faces]


def last_time(case):
    """The last written time folder holding moved points, and its time."""
    times = []
    for d in case.iterdir():
        try:
            t = float(d.name)
        except ValueError:
            continue
        if (d / "polyMesh" / "points").is_file():
            times.append((t, d))
    if not times:
        raise ValueError("%s: no written time with polyMesh/points (a parallel run not reconstructed?)" % case)
    return max(times)


def node_positions(record):
    """The nodes' positions (k_node_x) in the record's first and last
    messages, or None without a record or positions in it."""
    if not record.is_file():
        return None
    sent = []
    for line in record.read_text().splitlines():
        w = line.split()
        if w[:1] == ["step"]:
            sent.append({})
        elif w[:1] == ["k_node_x"] and sent:
            sent[-1][int(w[1])] = [float(v) for v in w[2:5]]
    sent = [s for s in sent if s]
    if not sent:
        return None
    return tuple(np.array([s[i] for i in sorted(s)]) for s in (sent[0], sent[-1]))


def main(argv=None):
    parser = argparse.ArgumentParser(prog="plotPlate.py", description=__doc__.split("\n")[0])
    parser.add_argument("output", help="the PNG to write")
    parser.add_argument("--case", default=".", help="the case folder (default: here)")
    parser.add_argument("--scale", type=float, default=1.0, help="magnify the displacements drawn by S (default 1)")
    args = parser.parse_args(argv)
    if not 0 < args.scale <= 1e6:
        parser.error("argument --scale: %r is not a factor above 0, at most 1e6" % args.scale)
    case = pathlib.Path(args.case)
    try:
        mesh = case / "constant" / "polyMesh"
        faces = patch_faces(mesh, PATCH)
        p0 = np.array(foam_list(mesh / "points"))
        t, tdir = last_time(case)
        p = np.array(foam_list(tdir / "polyMesh" / "points"))
        if p.shape != p0.shape:
            raise ValueError("%s: %d points, the mesh has %d" % (tdir, len(p), len(p0)))
    except OSError as e:
        print("plotPlate: %s: %s" % (e.filename, e.strerror), file=sys.stderr)
        return 1
    except ValueError as e:
        print("plotPlate: %s" % e, file=sys.stderr)
        return 1
    nodes = node_positions(case / "korvosim.record")

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    from mpl_toolkits.mplot3d.art3d import Line3DCollection, Poly3DCollection

    d = p - p0
    shown = p0 + args.scale * d
    size = np.linalg.norm(d, axis=1)
    face_size = np.array([size[f].mean() for f in faces])
    norm = matplotlib.colors.Normalize(0.0, max(face_size.max(), 1e-300))
    cmap = matplotlib.colormaps["viridis"]

    fig = plt.figure(figsize=(8, 6.5), dpi=100)
    ax = fig.add_subplot(projection="3d")
    ax.computed_zorder = False      # the nodes, inside the plate, drawn over it
    ax.add_collection3d(Poly3DCollection([shown[f] for f in faces], facecolors=cmap(norm(face_size)),
                                         edgecolors=(0, 0, 0, 0.15), linewidths=0.3))
    # The undeformed plate's edges: those of one face only, on its sides.
    used = sorted({v for f in faces for v in f})
    lo, hi = p0[used].min(axis=0), p0[used].max(axis=0)
    box = [[lo[0], y, z] for y, z in ((lo[1], lo[2]), (hi[1], lo[2]), (hi[1], hi[2]), (lo[1], hi[2]))]
    outline = [[box[i], box[(i + 1) % 4]] for i in range(4)]
    outline += [[[hi[0]] + a[1:], [hi[0]] + b[1:]] for a, b in outline]
    ax.add_collection3d(Line3DCollection(outline, colors="0.6", linewidths=0.8))
    if nodes is not None:
        first, last = nodes
        ax.scatter(*(first + args.scale * (last - first)).T, color="k", s=10, depthshade=False, zorder=10)
    span = (hi - lo).max()
    mid = (hi + lo) / 2 + [args.scale * d[used, 0].mean(), 0, 0]
    for setlim, c in zip((ax.set_xlim, ax.set_ylim, ax.set_zlim), mid):
        setlim(c - 0.6 * span, c + 0.6 * span)
    ax.set_box_aspect((1, 1, 1))
    ax.set_xlabel("x (flow) [m]")
    ax.set_ylabel("y [m]")
    ax.set_zlabel("z [m]")
    ax.view_init(elev=15, azim=-150)
    bar = fig.colorbar(matplotlib.cm.ScalarMappable(norm=norm, cmap=cmap), ax=ax, shrink=0.6, pad=0.1)
    bar.set_label("displacement [m]")
    scale = "" if args.scale == 1 else ", displacements drawn x%g" % args.scale
    ax.set_title("the plate at t = %g s%s\n(grey: undeformed; dots: the solver's nodes)" % (t, scale))
    try:
        fig.savefig(args.output)
    except OSError as e:
        print("plotPlate: %s: %s" % (args.output, e.strerror), file=sys.stderr)
        return 1
    print("plotPlate: %s: t = %g, %d faces, largest displacement %.6g m" % (args.output, t, len(faces),
                                                                            size[used].max()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
