"""korvo.rotation: the orientation forms of the coupling, converted.

The solver describes an orientation in one of three forms, the words of the
couplings' rot and ref_rot keywords and of korvosim's --rot:

- "mat": the matrix R, an array (..., 3, 3) indexed [row, column];
- "theta": the rotation vector theta, (..., 3), with R = exp([theta]x), the
  turn by |theta| about theta / |theta|;
- "euler123": the Euler angles 1-2-3 (a1, a2, a3), (..., 3), with
  R = R1(a1) R2(a2) R3(a3): about x, then the new y, then the newest z.

Every function takes any number of leading axes (a node array (nodes, 3), a
record's item (messages, nodes, 3, 3), a single (3,)) and loops over them in
C with the kit's own converters, the ones korvosim and the other bindings
use: exact to round-off near 0, near a half turn and at gimbal lock.

    import korvo.rotation as rot
    R = rot.theta_to_mat(c.theta)       # (nodes, 3, 3)
    e = rot.mat_to_euler123(R)          # (nodes, 3)
    R = rot.to_mat(values, "theta")     # by the form's word
"""

from typing import Any

import numpy as np
import numpy.typing as npt

from . import _korvo

__all__ = [
    "FORMS",
    "euler123_to_mat",
    "from_mat",
    "mat_to_euler123",
    "mat_to_theta",
    "theta_to_mat",
    "to_mat",
]

#: The words of the orientation forms that have values.
FORMS = ("mat", "theta", "euler123")

Float64Array = npt.NDArray[np.float64]


def theta_to_mat(theta: npt.ArrayLike) -> Float64Array:
    """The matrices exp([theta]x) of rotation vectors (..., 3): (..., 3, 3)."""
    return _korvo.rot_theta_to_mat(theta)


def mat_to_theta(r: npt.ArrayLike) -> Float64Array:
    """The rotation vectors of rotation matrices (..., 3, 3): (..., 3), each of
    length at most pi (at a half turn, either of the two opposite ones)."""
    return _korvo.rot_mat_to_theta(r)


def euler123_to_mat(e: npt.ArrayLike) -> Float64Array:
    """The matrices R1(a1) R2(a2) R3(a3) of Euler angles 1-2-3 (..., 3): (..., 3, 3)."""
    return _korvo.rot_euler123_to_mat(e)


def mat_to_euler123(r: npt.ArrayLike) -> Float64Array:
    """The Euler angles 1-2-3 of rotation matrices (..., 3, 3): (..., 3), with
    a2 in [-pi/2, pi/2] and a1, a3 in [-pi, pi].  At gimbal lock (a2 = +-pi/2)
    a3 is 0 and a1 carries the one combination that is defined."""
    return _korvo.rot_mat_to_euler123(r)


def _form(form: Any) -> str:
    if form not in FORMS:
        raise ValueError("orientation form must be mat, theta or euler123, not %r" % (form,))
    return str(form)


def to_mat(values: npt.ArrayLike, form: str) -> Float64Array:
    """The matrices of orientations given in form ("mat", "theta" or
    "euler123"); matrices come back as a new float64 array."""
    f = _form(form)
    if f == "theta":
        return theta_to_mat(values)
    if f == "euler123":
        return euler123_to_mat(values)
    r = np.array(values, dtype=np.float64)
    if r.ndim < 2 or r.shape[-2:] != (3, 3):
        raise ValueError("expected matrices of shape (..., 3, 3), got an array of shape %s" % (r.shape,))
    return r


def from_mat(r: npt.ArrayLike, form: str) -> Float64Array:
    """Rotation matrices (..., 3, 3) in form ("mat", "theta" or "euler123")."""
    f = _form(form)
    if f == "theta":
        return mat_to_theta(r)
    if f == "euler123":
        return mat_to_euler123(r)
    return to_mat(r, "mat")
