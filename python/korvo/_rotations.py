"""Rotations for korvo's drawings and files: matrices from the orientation
forms korvosim sends (rotation vector, Euler angles 1-2-3) and rotation
vectors from matrices, all over arrays of any leading shape.  Matrices
are (..., 3, 3) indexed [row, column].
"""

import numpy as np

__all__ = ["from_euler123", "from_theta", "matrices", "rotation_vectors"]


def matrices(values, form):
    """Rotation matrices (..., 3, 3) of a record's orientation item in the
    given form ("r": already matrices, "theta" or "euler123": (..., 3))."""
    if form == "r":
        return values
    return from_theta(values) if form == "theta" else from_euler123(values)


def rotation_vectors(r):
    """The rotation vectors, of length 0 to pi, of rotation matrices
    (..., 3, 3); accurate to rounding for small turns and half turns alike."""
    r = np.asarray(r, dtype=np.float64)
    axis = np.stack([r[..., 2, 1] - r[..., 1, 2], r[..., 0, 2] - r[..., 2, 0], r[..., 1, 0] - r[..., 0, 1]], axis=-1)
    sin2 = np.linalg.norm(axis, axis=-1)                    # 2 sin(angle)
    cos2 = np.trace(r, axis1=-2, axis2=-1) - 1              # 2 cos(angle)
    angle = np.arctan2(sin2, cos2)
    with np.errstate(invalid="ignore", divide="ignore"):
        v = axis * np.where(sin2 > 0, angle / np.where(sin2 > 0, sin2, 1), 0.5)[..., None]
    # Near a half turn the skew part vanishes and loses the axis; the
    # symmetric part (R + R^T)/2 - cos(angle) I = (1 - cos(angle)) n n^T
    # keeps it, and the skew part its sign.
    near = cos2 < -1.9
    if near.any():
        rn, cn = r[near], cos2[near] / 2
        b = (rn + np.swapaxes(rn, -1, -2)) / 2 - cn[:, None, None] * np.eye(3)
        column = b[np.arange(len(b)), :, np.argmax(np.diagonal(b, axis1=-2, axis2=-1), axis=-1)]
        n = column / np.linalg.norm(column, axis=-1, keepdims=True)
        sign = np.where(np.sum(n * axis[near], axis=-1) < 0, -1.0, 1.0)
        v[near] = (angle[near] * sign)[:, None] * n
    return v


def from_theta(theta):
    """Rotation matrices of rotation vectors (..., 3): Rodrigues' formula."""
    angle = np.linalg.norm(theta, axis=-1)[..., None, None]
    k = np.zeros(theta.shape + (3,))
    k[..., 0, 1], k[..., 0, 2], k[..., 1, 2] = -theta[..., 2], theta[..., 1], -theta[..., 0]
    k = k - np.swapaxes(k, -1, -2)
    with np.errstate(invalid="ignore", divide="ignore"):
        a = np.where(angle > 1e-8, np.sin(angle) / np.where(angle > 0, angle, 1), 1.0)
        b = np.where(angle > 1e-8, (1 - np.cos(angle)) / np.where(angle > 0, angle, 1) ** 2, 0.5)
    return np.eye(3) + a * k + b * (k @ k)


def from_euler123(angles):
    """Rotation matrices of Euler angles 1-2-3 (..., 3): R1(a1) R2(a2) R3(a3)."""
    c, s = np.cos(angles), np.sin(angles)
    one, zero = np.ones(angles.shape[:-1]), np.zeros(angles.shape[:-1])

    def matrix(rows):
        return np.stack([np.stack(r, axis=-1) for r in rows], axis=-2)

    r1 = matrix([[one, zero, zero], [zero, c[..., 0], -s[..., 0]], [zero, s[..., 0], c[..., 0]]])
    r2 = matrix([[c[..., 1], zero, s[..., 1]], [zero, one, zero], [-s[..., 1], zero, c[..., 1]]])
    r3 = matrix([[c[..., 2], -s[..., 2], zero], [s[..., 2], c[..., 2], zero], [zero, zero, one]])
    return r1 @ r2 @ r3
