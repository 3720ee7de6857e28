/*
** views.cpp: numpy views on the library's buffers (see views.h).
*/
#include "views.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace korvo_py {

namespace {

// Shows the library's nodal, modal and reference-node buffers as numpy arrays over the same
// memory. nodal_views and modal_views turn a record's flags and counts into calls of rows,
// matrices and labels, which end in view, where shape, byte strides, base and write access are
// set. RefNode does the same for one node by indices into its buffer, a negative index meaning
// absent. The base handle must exist before any view is made, as it keeps the record alive behind
// them.
const py::ssize_t dbl = sizeof(double);

/* A view of the given shape and byte strides at p.  With no element there
** is no memory to show (the library allocates nothing for 0 nodes): the
** result is then an empty array of the same shape. */
template <class T>
py::object view(py::handle base, T *p, std::vector<py::ssize_t> shape, std::vector<py::ssize_t> strides, Access a)
{
    py::ssize_t count = 1;
    for (py::ssize_t s : shape)
        count *= s;
    // pybind11 copies the data when it is given a pointer without a base, so base is needed here
    // for sharing the memory as well as for its lifetime.
    py::array arr = count == 0 || p == nullptr ? py::array(py::dtype::of<T>(), shape, strides)
                                               : py::array(py::dtype::of<T>(), shape, strides, p, base);
    // An array made over a base that is no array itself starts out writable, so write access has
    // to be taken away afterwards.
    if (a == Access::read)
        arr.attr("setflags")(py::arg("write") = false);
    return std::move(arr);
}

/* The element at index idx of the reference-node buffer, or null (-1). */
double *at(kvc_rigid_t *rigid, int32_t idx)
{
    return idx < 0 ? nullptr : rigid->r_ptr.double_r_ptr + idx;
}

// Tests the index itself, since view would make an array even from the null that at returns, where
// an absent vector has to be None.
py::object ref_vec(py::handle base, kvc_rigid_t *rigid, int32_t idx, Access a)
{
    if (idx < 0)
        return py::none();
    return view(base, at(rigid, idx), {3}, {dbl}, a);
}

} // namespace

py::object owner_capsule(std::shared_ptr<void> owner)
{
    // A capsule holds one raw pointer, so the shared_ptr moves to the heap; the destructor deletes
    // it, and with it this share of the owner, when the last reference to the capsule goes.
    auto *keep = new std::shared_ptr<void>(std::move(owner));
    return py::capsule(keep, [](void *k) { delete static_cast<std::shared_ptr<void> *>(k); });
}

py::object rows(py::handle base, double *p, size_t n, size_t width, Access a)
{
    const auto sn = static_cast<py::ssize_t>(n);
    // Width 1 gives shape (n,) as width 0 does, not (n, 1); modal_views relies on this.
    if (width == 0 || width == 1)
        return view(base, p, {sn}, {dbl}, a);
    const auto sw = static_cast<py::ssize_t>(width);
    return view(base, p, {sn, sw}, {sw * dbl, dbl}, a);
}

// Strides of 72, 8 and 24 bytes do the transposing without a copy: element (0, 1, 2) lies at 8 +
// 48 = 56 bytes, which is p[7].
py::object matrices(py::handle base, double *p, size_t n, Access a)
{
    /* Element (row i, column j) of matrix k is p[9k + i + 3j]. */
    return view(base, p, {static_cast<py::ssize_t>(n), 3, 3}, {9 * dbl, dbl, 3 * dbl}, a);
}

py::object labels(py::handle base, uint32_t *p, size_t n, Access a)
{
    return view(base, p, {static_cast<py::ssize_t>(n)}, {static_cast<py::ssize_t>(sizeof(uint32_t))}, a);
}

// The flags alone decide what is None, never a null pointer: with 0 nodes an array of the layout
// is still there, with shape (0, 3).
NodalViews nodal_views(kvc_nodal_t *record, py::handle base)
{
    NodalViews v;
    const size_t n = record->nodes;
    const unsigned fl = record->kvcr.flags;
    // The rotation form is a code within the flags, so it is masked out and compared whole; at
    // most one of theta, r and euler_123 is then present, while omega, omegap and m need only some
    // form.
    const unsigned code = fl & KVC_ROT_MASK;
    const bool oriented = code != KVC_ROT_NONE;
    const bool acc = (fl & KVC_ACCELS) != 0;
    auto vec = [&](double *p, bool present, Access a) {
        return present ? rows(base, p, n, 3, a) : py::object(py::none());
    };
    v.x = vec(record->n_k_x, true, Access::read);
    v.theta = vec(record->n_k_theta, code == KVC_ROT_THETA, Access::read);
    v.r = code == KVC_ROT_MAT ? matrices(base, record->n_k_r, n, Access::read) : py::object(py::none());
    v.euler_123 = vec(record->n_k_euler_123, code == KVC_ROT_EULER_123, Access::read);
    v.xp = vec(record->n_k_xp, true, Access::read);
    v.omega = vec(record->n_k_omega, oriented, Access::read);
    v.xpp = vec(record->n_k_xpp, acc, Access::read);
    v.omegap = vec(record->n_k_omegap, acc && oriented, Access::read);
    v.f = vec(record->n_d_f, true, Access::write);
    v.m = vec(record->n_d_m, oriented, Access::write);
    const bool lab = (fl & KVC_LABELS) != 0;
    v.k_labels = lab ? labels(base, record->n_k_labels, n, Access::read) : py::object(py::none());
    v.d_labels = lab ? labels(base, record->n_d_labels, n, Access::write) : py::object(py::none());
    v.ref = (fl & KVC_REF_NODE) ? py::cast(RefNode(&record->kvcr, base)) : py::object(py::none());
    return v;
}

// The record's m is one block of 3n doubles: with 4 modes q starts at m[0], qp at m[4] and p at
// m[8].
ModalViews modal_views(kvc_modal_t *record, py::handle base)
{
    ModalViews v;
    const size_t n = record->modes;
    double *mm = record->m;
    v.q = rows(base, mm, n, 1, Access::read);
    // A null block is passed on as null, not offset, so that view still recognises it.
    v.qp = rows(base, mm ? mm + n : nullptr, n, 1, Access::read);
    v.p = rows(base, mm ? mm + 2 * n : nullptr, n, 1, Access::write);
    v.ref = (record->kvcr.flags & KVC_REF_NODE) ? py::cast(RefNode(&record->kvcr, base)) : py::object(py::none());
    return v;
}

// The indices are read once, here, and the views stay as made. base_ is held besides them because
// the label methods and repr go through rigid_ at each call.
RefNode::RefNode(kvc_rigid_t *rigid, py::handle base) : rigid_(rigid), base_(py::reinterpret_borrow<py::object>(base))
{
    x = ref_vec(base, rigid, rigid->r_k_x, Access::read);
    theta = ref_vec(base, rigid, rigid->r_k_theta, Access::read);
    r = rigid->r_k_r < 0 ? py::object(py::none())
                         : view(base, at(rigid, rigid->r_k_r), {3, 3}, {dbl, 3 * dbl}, Access::read);
    euler_123 = ref_vec(base, rigid, rigid->r_k_euler_123, Access::read);
    xp = ref_vec(base, rigid, rigid->r_k_xp, Access::read);
    omega = ref_vec(base, rigid, rigid->r_k_omega, Access::read);
    xpp = ref_vec(base, rigid, rigid->r_k_xpp, Access::read);
    omegap = ref_vec(base, rigid, rigid->r_k_omegap, Access::read);
    f = ref_vec(base, rigid, rigid->r_d_f, Access::write);
    m = ref_vec(base, rigid, rigid->r_d_m, Access::write);
}

py::object RefNode::k_label() const
{
    if (rigid_->r_k_label < 0)
        return py::none();
    // Label indices count 32-bit words of the buffer, not doubles as the vectors' indices do.
    return py::int_(rigid_->r_ptr.uint32_t_r_ptr[rigid_->r_k_label]);
}

py::object RefNode::d_label() const
{
    if (rigid_->r_d_label < 0)
        return py::none();
    return py::int_(rigid_->r_ptr.uint32_t_r_ptr[rigid_->r_d_label]);
}

std::string RefNode::repr() const
{
    std::string s = "<korvo.RefNode rot=";
    s += rigid_->r_k_r >= 0           ? "mat"
         : rigid_->r_k_theta >= 0     ? "theta"
         : rigid_->r_k_euler_123 >= 0 ? "euler123"
                                      : "none";
    if (rigid_->r_k_label >= 0)
        s += " labels";
    if (rigid_->r_k_xpp >= 0)
        s += " accels";
    return s + ">";
}

void RefNode::set_d_label(py::handle label)
{
    if (rigid_->r_d_label < 0)
        throw py::value_error("the coupling exchanges no labels");
    // Python's bool is a kind of int and would pass as 0 or 1, so it is refused first.
    // PyIndex_Check lets numpy integers through but not floats.
    if (py::isinstance<py::bool_>(label) || !PyIndex_Check(label.ptr()))
        throw py::type_error("d_label must be a whole number, not " + std::string(Py_TYPE(label.ptr())->tp_name));
    // Returns a new reference, which steal takes over, or null with a Python error set, which is
    // passed on below.
    const py::object n = py::reinterpret_steal<py::object>(PyNumber_Index(label.ptr()));
    if (!n)
        throw py::error_already_set();
    int overflow = 0;
    // A number too large for long long sets overflow and raises nothing, so 2**70 gets the same
    // range message as -1 or 2**32.
    const long long v = PyLong_AsLongLongAndOverflow(n.ptr(), &overflow);
    if (overflow != 0 || v < 0 || v > static_cast<long long>(UINT32_MAX))
        throw py::value_error("d_label must be from 0 to 4294967295 (32 bits, as on the wire), not " +
                              py::str(n).cast<std::string>());
    // Written only after every check, so a refused label leaves the buffer as it was.
    rigid_->r_ptr.uint32_t_r_ptr[rigid_->r_d_label] = static_cast<uint32_t>(v);
}

} // namespace korvo_py
