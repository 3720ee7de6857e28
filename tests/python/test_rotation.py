"""korvo.rotation: the orientation forms over numpy arrays of any leading
shape, against closed forms, bit for bit the same as one element at a time,
and the same conversion korvosim makes: the three forms korvosim sends of
one motion convert into one another exactly.  Bad shapes and form words are
refused with what was expected."""

import math

import numpy as np
import pytest

import korvo
import korvo.rotation as rot

EPS = np.finfo(np.float64).eps


def about(axis, a):
    """The turn by a about x, y or z (0, 1, 2), [row, column]."""
    c, s = math.cos(a), math.sin(a)
    i, j = [(1, 2), (2, 0), (0, 1)][axis]
    r = np.eye(3)
    r[i, i] = r[j, j] = c
    r[i, j], r[j, i] = -s, s
    return r


@pytest.mark.parametrize("a", [0.0, 1e-9, 0.7, -2.0, 3.0])
@pytest.mark.parametrize("axis", [0, 1, 2])
def test_turns_about_one_axis_are_the_closed_forms(axis, a):
    v = np.zeros(3)
    v[axis] = a
    np.testing.assert_allclose(rot.theta_to_mat(v), about(axis, a), rtol=0, atol=2 * EPS)
    np.testing.assert_allclose(rot.euler123_to_mat(v), about(axis, a), rtol=0, atol=2 * EPS)


def test_euler_angles_are_the_product_of_the_three_turns_in_order():
    e = np.array([0.3, -0.2, 0.1])
    want = about(0, e[0]) @ about(1, e[1]) @ about(2, e[2])
    np.testing.assert_allclose(rot.euler123_to_mat(e), want, rtol=0, atol=4 * EPS)


@pytest.mark.parametrize(
    "shape", [(3,), (5, 3), (4, 2, 3), (0, 3), (1, 1, 1, 3)], ids=lambda s: "x".join(map(str, s))
)
def test_any_leading_shape_gives_each_element_its_own_conversion(shape):
    rng = np.random.default_rng(7)
    v = rng.uniform(-3, 3, size=shape)
    r = rot.theta_to_mat(v)
    e = rot.mat_to_euler123(r)
    t = rot.mat_to_theta(r)
    assert r.shape == shape + (3,) and e.shape == shape and t.shape == shape
    assert r.dtype == e.dtype == t.dtype == np.float64
    flat_v, flat_r = v.reshape(-1, 3), r.reshape(-1, 3, 3)
    for k in range(flat_v.shape[0]):
        assert np.array_equal(rot.theta_to_mat(flat_v[k]), flat_r[k])
        assert np.array_equal(rot.mat_to_euler123(flat_r[k]), e.reshape(-1, 3)[k])
        assert np.array_equal(rot.mat_to_theta(flat_r[k]), t.reshape(-1, 3)[k])


def test_strided_integer_and_list_arguments_are_taken_by_value():
    v = np.arange(12.0).reshape(3, 4)[:, 1:] / 10.0  # not contiguous
    assert np.array_equal(rot.theta_to_mat(v), rot.theta_to_mat(np.ascontiguousarray(v)))
    r = rot.theta_to_mat([0.1, 0.2, 0.3])
    assert np.array_equal(rot.mat_to_theta(r.T.T), rot.mat_to_theta(r))
    assert np.array_equal(rot.theta_to_mat([0, 0, 1]), rot.theta_to_mat([0.0, 0.0, 1.0]))
    np.testing.assert_allclose(rot.mat_to_theta(np.transpose(r)), -rot.mat_to_theta(r), rtol=0, atol=4 * EPS)


@pytest.mark.parametrize(
    "phi", [0.0, 1e-200, 1e-12, 1e-6, 1e-4, 1e-3, 0.3, math.pi - 1e-9], ids=lambda p: "%.3g" % p
)
def test_rotation_vectors_round_trip_to_round_off_also_tiny_and_near_a_half_turn(phi):
    axis = np.array([2.0, -3.0, 6.0]) / 7.0
    t = phi * axis
    back = rot.mat_to_theta(rot.theta_to_mat(t))
    np.testing.assert_allclose(back, t, rtol=0, atol=8 * EPS * phi + (4 * EPS if phi > 3 else 0) + 1e-320)


@pytest.mark.parametrize("sign", [1, -1], ids=["plus", "minus"])
def test_gimbal_lock_gives_angles_that_map_back_with_the_free_turn_in_the_first(sign):
    r = rot.euler123_to_mat([0.3, sign * math.pi / 2, 0.2])
    e = rot.mat_to_euler123(r)
    assert e[2] == 0.0
    assert e[0] == pytest.approx(0.3 + sign * 0.2, abs=4 * EPS)
    np.testing.assert_allclose(rot.euler123_to_mat(e), r, rtol=0, atol=4 * EPS)


def test_forms_by_their_words():
    r = rot.euler123_to_mat([0.3, -0.2, 0.1])
    assert rot.FORMS == ("mat", "theta", "euler123")
    for form in rot.FORMS:
        values = rot.from_mat(r, form)
        np.testing.assert_allclose(rot.to_mat(values, form), r, rtol=0, atol=4 * EPS)
    m = rot.to_mat(r, "mat")
    assert np.array_equal(m, r) and m is not r


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: rot.theta_to_mat(np.zeros((2, 4))), "expected rotation vectors of shape (..., 3), got an array of shape (2, 4)"),
        (lambda: rot.euler123_to_mat(1.0), "expected Euler angles of shape (..., 3), got an array of shape ()"),
        (lambda: rot.mat_to_theta(np.zeros(9)), "expected matrices of shape (..., 3, 3), got an array of shape (9,)"),
        (lambda: rot.mat_to_euler123(np.zeros((3, 2))), "expected matrices of shape (..., 3, 3), got an array of shape (3, 2)"),
        (lambda: rot.to_mat(np.zeros(3), "mat"), "expected matrices of shape (..., 3, 3), got an array of shape (3,)"),
        (lambda: rot.to_mat(np.zeros(3), "matrix"), "orientation form must be mat, theta or euler123, not 'matrix'"),
        (lambda: rot.from_mat(np.eye(3), "none"), "orientation form must be mat, theta or euler123, not 'none'"),
    ],
    ids=["vector-4", "scalar", "flat-matrix", "matrix-3x2", "mat-of-vector", "word-matrix", "word-none"],
)
def test_bad_shapes_and_words_are_refused_with_what_was_expected(call, message):
    with pytest.raises(ValueError) as e:
        call()
    assert str(e.value) == message


def test_non_numbers_are_refused():
    with pytest.raises((TypeError, ValueError)):
        rot.theta_to_mat(["a", "b", "c"])


def kinematics(sim, form):
    """The node orientations korvosim sent in form, over a short rotating run."""
    s = sim("--nodes", "3", "--rot", form, "--steps", "6", "--dt", "0.4", "--motion", "rotate:0.5,-1.2,2.5")
    with korvo.Nodal("127.0.0.1", s.port, 3, rot=form) as c:
        while c.get_motion():
            c.put_forces(last=True)
    rc, rec = s.finish()
    assert rc == 0, s.stderr()
    return rec["k_node_" + ("r" if form == "mat" else form)]


def test_korvosim_forms_of_one_motion_convert_into_one_another_exactly(sim):
    r = kinematics(sim, "mat")
    theta = kinematics(sim, "theta")
    euler = kinematics(sim, "euler123")
    assert r.shape[:-2] == theta.shape[:-1] == euler.shape[:-1]
    # korvosim makes the other forms from its matrices by the same converters.
    assert np.array_equal(rot.mat_to_theta(r), theta)
    assert np.array_equal(rot.mat_to_euler123(r), euler)
    np.testing.assert_allclose(rot.theta_to_mat(theta), r, rtol=0, atol=8 * EPS)
    np.testing.assert_allclose(rot.euler123_to_mat(euler), r, rtol=0, atol=8 * EPS)
