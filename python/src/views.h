/*
** views.h: numpy views on the coupling library's buffers, and the
** reference node's views.
**
** A view is a numpy array whose data are the library's own bytes, so
** nothing is copied in either direction: the solver's kinematics arrive in
** them and the loads written into them leave from there.  Each view's base
** is the coupling's owner capsule, which holds the record alive as long as
** any view exists.  Kinematics views are read-only, load views writable.
** Absent arrays are None.  Shapes and strides follow the library's layout:
** 3-value arrays are (n, 3) over 3 doubles per node, orientation matrices
** (n, 3, 3) indexed [node, row, column] over their column-by-column storage.
*/
#ifndef KORVO_PY_VIEWS_H
#define KORVO_PY_VIEWS_H

#include "kvc.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace korvo_py {

namespace py = pybind11;

/* Whether Python may write into a view. */
enum class Access { read, write };

/* A capsule that keeps owner alive for as long as a view uses it as base. */
py::object owner_capsule(std::shared_ptr<void> owner);

/* n rows of width doubles at p (shape (n, width), or (n,) for width 0). */
py::object rows(py::handle base, double *p, size_t n, size_t width, Access a);
/* n orientation matrices at p, 9 doubles each, column by column. */
py::object matrices(py::handle base, double *p, size_t n, Access a);
/* n labels at p. */
py::object labels(py::handle base, uint32_t *p, size_t n, Access a);

/* The views of a nodal record's arrays (None where the layout has none)
** and its reference node (a RefNode, or None). */
struct NodalViews {
    py::object x, theta, r, euler_123, xp, omega, xpp, omegap, k_labels; /* kinematics, read-only */
    py::object f, m, d_labels;                                           /* loads, writable */
    py::object ref;                                                      /* RefNode or None */
};
/* The views on record's arrays, held alive by base; record->nodes rows. */
NodalViews nodal_views(kvc_nodal_t *record, py::handle base);

/* The views of a modal record's thirds (q, qp read-only, p writable) and
** its reference node (a RefNode, or None). */
struct ModalViews {
    py::object q, qp, p, ref;
};
ModalViews modal_views(kvc_modal_t *record, py::handle base);

/*
** The reference node's views into its in-record buffer; attributes absent
** from the layout are None.  Labels are plain integers read from and
** written to the buffer at each access.
*/
class RefNode {
public:
    /* rigid points into the record that base keeps alive. */
    RefNode(kvc_rigid_t *rigid, py::handle base);

    py::object k_label() const;
    py::object d_label() const;
    /* Sets the label sent back; throws ValueError without labels or for a
    ** label beyond 32 bits, TypeError for one that is no whole number. */
    void set_d_label(py::handle label);
    /* "<korvo.RefNode rot=mat labels accels>". */
    std::string repr() const;

    py::object x, theta, r, euler_123, xp, omega, xpp, omegap; /* kinematics, read-only */
    py::object f, m;                                           /* loads, writable */

private:
    kvc_rigid_t *rigid_; /* the block, alive while base_ is */
    py::object base_;    /* the owner capsule */
};

} // namespace korvo_py

#endif
