/*
** rotation.cpp: the orientation forms' converters of the client library
** (kvc_rot_*, kvc.h) over numpy arrays, for korvo.rotation.
**
** A rotation vector or a triple of Euler angles 1-2-3 is the last axis of an
** array (..., 3), a matrix the last two of an array (..., 3, 3) indexed
** [row, column] as the coupling's views are; the leading axes are looped
** over in C, without the interpreter's lock, one call of the library per
** element.  The library holds a matrix column by column, so each one is
** gathered into that order and scattered back.
*/
#include "bindings.h"

#include "kvc.h"

#include <pybind11/numpy.h>

#include <string>
#include <vector>

namespace korvo_py {

namespace py = pybind11;

namespace {

using Array = py::array_t<double, py::array::c_style | py::array::forcecast>;

/* The leading shape of a, whose last `tail` axes must be 3 (ValueError
** naming what the argument should have been, otherwise). */
std::vector<py::ssize_t> leading(const Array &a, int tail, const char *what)
{
    bool ok = a.ndim() >= tail;
    for (int k = 1; ok && k <= tail; ++k)
        ok = a.shape(a.ndim() - k) == 3;
    if (!ok) {
        std::string shape = "(";
        for (py::ssize_t k = 0; k < a.ndim(); ++k)
            shape += (k ? ", " : "") + std::to_string(a.shape(k));
        shape += a.ndim() == 1 ? ",)" : ")";
        throw py::value_error(std::string("expected ") + what + ", got an array of shape " + shape);
    }
    return std::vector<py::ssize_t>(a.shape(), a.shape() + a.ndim() - tail);
}

/* Triples (..., 3) to matrices (..., 3, 3) by f. */
py::array_t<double> to_matrices(const Array &in, void (*f)(const double *, double *), const char *what)
{
    std::vector<py::ssize_t> shape = leading(in, 1, what);
    shape.push_back(3);
    shape.push_back(3);
    py::array_t<double> out(shape);
    const py::ssize_t n = in.size() / 3;
    const double *src = in.data();
    double *dst = out.mutable_data();
    {
        py::gil_scoped_release unlocked;
        for (py::ssize_t k = 0; k < n; ++k) {
            double r[9];
            f(src + 3 * k, r);
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    dst[9 * k + 3 * i + j] = r[i + 3 * j];
        }
    }
    return out;
}

/* Matrices (..., 3, 3) to triples (..., 3) by f. */
py::array_t<double> from_matrices(const Array &in, void (*f)(const double *, double *))
{
    std::vector<py::ssize_t> shape = leading(in, 2, "matrices of shape (..., 3, 3)");
    shape.push_back(3);
    py::array_t<double> out(shape);
    const py::ssize_t n = in.size() / 9;
    const double *src = in.data();
    double *dst = out.mutable_data();
    {
        py::gil_scoped_release unlocked;
        for (py::ssize_t k = 0; k < n; ++k) {
            double r[9];
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    r[i + 3 * j] = src[9 * k + 3 * i + j];
            f(r, dst + 3 * k);
        }
    }
    return out;
}

} // namespace

void bind_rotation(py::module_ &mod)
{
    using namespace pybind11::literals;
    mod.def(
        "rot_theta_to_mat",
        [](const Array &theta) {
            return to_matrices(theta, kvc_rot_theta_to_mat, "rotation vectors of shape (..., 3)");
        },
        "theta"_a, "korvo.rotation.theta_to_mat");
    mod.def(
        "rot_mat_to_theta", [](const Array &r) { return from_matrices(r, kvc_rot_mat_to_theta); }, "r"_a,
        "korvo.rotation.mat_to_theta");
    mod.def(
        "rot_euler123_to_mat",
        [](const Array &e) { return to_matrices(e, kvc_rot_euler123_to_mat, "Euler angles of shape (..., 3)"); }, "e"_a,
        "korvo.rotation.euler123_to_mat");
    mod.def(
        "rot_mat_to_euler123", [](const Array &r) { return from_matrices(r, kvc_rot_mat_to_euler123); }, "r"_a,
        "korvo.rotation.mat_to_euler123");
}

} // namespace korvo_py
