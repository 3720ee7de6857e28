"""The partitions and loads shared by the driver of korvo.mpi's tests and
their serial reference run.

The loads are a fixed function of each node's kinematics and global index
(loads()), so that the serial coupling gives the same record as the
partitioned one; a node held by several ranks gets its loads split in
parts that sum exactly (powers of two).
"""

import numpy as np

NODES = 7
MODES = 4


def loads(index, xp, omega, it):
    """The loads of nodes index with these velocities, iteration it."""
    f = -10.0 * xp + np.stack([index, np.full(len(index), it), np.ones(len(index))], axis=1)
    m = 0.5 * omega - 1.0
    return f, m


def layout(name, rank, size):
    """This rank's global indices for a named layout of NODES nodes."""
    everything = list(range(NODES))
    if name == "slices":  # whole slices in order: the shared-memory path
        per = -(-NODES // size)
        return everything[rank * per:(rank + 1) * per]
    if name == "strided":  # scattered, every size-th node
        return everything[rank::size]
    if name == "reversed":  # slices in reverse order on each rank
        per = -(-NODES // size)
        return everything[rank * per:(rank + 1) * per][::-1]
    if name == "shared":  # strided, and nodes 0 and 3 held by every rank
        mine = set(everything[rank::size]) | {0, 3}
        return sorted(mine)
    raise SystemExit("unknown layout " + name)


def holders(name, size):
    """How many ranks hold each global node."""
    count = np.zeros(NODES)
    for r in range(size):
        for g in layout(name, r, size):
            count[g] += 1
    return count


def shares(name, rank, size):
    """The part of each of this rank's nodes' loads that it gives: 1/h of
    a node held by h ranks when h is a power of two (exact parts), else
    the whole to the lowest holder and 0.0 to the others."""
    count = holders(name, size)
    out = []
    for g in layout(name, rank, size):
        h = int(count[g])
        if h & (h - 1) == 0:
            out.append(1.0 / h)
        else:
            lowest = min(r for r in range(size) if g in layout(name, r, size))
            out.append(1.0 if rank == lowest else 0.0)
    return np.array(out)
