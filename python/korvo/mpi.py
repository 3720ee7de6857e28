"""korvo.mpi: couple an MPI-parallel Python code (mpi4py) with the Korvo solver.

A partitioned coupling makes the ranks of a communicator play one coupling:
the root rank holds the connection, every rank reads the kinematics of its
own nodes and writes their loads, through numpy views as in korvo.Nodal.

    from mpi4py import MPI
    import korvo.mpi
    comm = MPI.COMM_WORLD
    mine = range(comm.rank, 12, comm.size)           # this rank's global nodes
    with korvo.mpi.Nodal(comm, 0, "127.0.0.1", port, list(mine)) as c:
        while c.get_motion():                        # False on every rank at the end
            c.f[:] = -10.0 * c.xp
            c.put_forces(last=True)

Every call is collective: every rank makes the same calls in the same
order.  Failures raise the same CouplingError on every rank; calls out of
order CallOrderError (korvo's own exceptions).  Comes where CMake finds MPI
(Linux), in the kit's build and in pip's alike.  See docs/python.md.
"""

try:
    from ._mpi import Modal, Nodal
except ImportError as e:  # pragma: no cover - depends on the build
    raise ImportError(
        "korvo.mpi needs the extension korvo._mpi, which the build makes where CMake finds MPI "
        "(this build found none): " + str(e)) from e

__all__ = ["Modal", "Nodal"]
