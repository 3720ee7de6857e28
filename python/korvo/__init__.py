"""korvo: couple a Python code with the Korvo multibody solver.

The coupling classes speak the solver's coupling protocol through the kit's
client library.  Every iteration of every time step, get_motion() receives
the kinematics into numpy views on the library's own buffers and
put_forces() sends the loads written into the load views; nothing is
copied on the way.

    import korvo
    with korvo.Nodal("127.0.0.1", port, 2, refnode=True) as c:
        while c.get_motion():           # False once the solver ends the run
            c.f[:] = -10.0 * c.xp       # write into the views, never rebind them
            c.ref.f[:] = c.f.sum(axis=0)
            c.put_forces(last=True)     # one iteration per step, the loads with it

Failures raise CouplingError (an OSError) with the library's message and
the socket layer's code (e.code); calls out of order raise CallOrderError
before anything is sent.  See docs/python.md of the kit.

korvo.record reads a record of the solver stand-in korvosim into numpy
arrays, and `python3 -m korvo.plot RECORD -o run.png` draws it.
"""

from ._korvo import (
    __version__,
    CallOrderError,
    Command,
    ES_ABORT,
    ES_GOTO_NEXT_STEP,
    ES_NEGOTIATION,
    ES_OK,
    ES_REGULAR_DATA,
    ES_REGULAR_DATA_AND_GOTO_NEXT_STEP,
    CouplingError,
    Modal,
    Nodal,
    RefNode,
)

__all__ = [
    "CallOrderError",
    "Command",
    "CouplingError",
    "ES_ABORT",
    "ES_GOTO_NEXT_STEP",
    "ES_NEGOTIATION",
    "ES_OK",
    "ES_REGULAR_DATA",
    "ES_REGULAR_DATA_AND_GOTO_NEXT_STEP",
    "Modal",
    "Nodal",
    "RefNode",
]
