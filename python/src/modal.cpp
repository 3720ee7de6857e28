/*
** modal.cpp: korvo.Modal, a modal coupling with numpy views on the modal
** coordinates, their rates and the generalised forces.
**
** The library keeps q, qP and p in one buffer (q, then qP, then p); the
** three views are its thirds.  Set-up goes as for the nodal coupling:
** layout, connection, negotiation, then the views, made once.
*/
#include "bindings.h"
#include "coupling.h"
#include "views.h"
#include "kvc_words.h"

#include <memory>
#include <string>

namespace korvo_py {

namespace {

using ModalBase = CouplingOf<kvc_modal_t, kvc_modal_get_motion, kvc_modal_put_forces, kvc_modal_destroy>;

class Modal : public ModalBase {
public:
    Modal(const std::string &host, long long port, long long modes, bool refnode, double timeout, bool verbose,
          bool data_and_next, const py::object &keepalive)
        : ModalBase(verbose, data_and_next, keepalive_from(keepalive))
    {
        check_count("modes", modes);
        check_port(port);
        kvc_modal_t *record = rec();
        must([&] { return kvc_modal_init(record, refnode, static_cast<unsigned>(modes)); });
        connect(host, static_cast<int>(port), timeout);
        negotiate([&] { return kvc_modal_negotiate_request(record); }, kvc_request_words(flags(), record->modes));

        base_ = owner_capsule(held_);
        const ModalViews v = modal_views(record, base_);
        q = v.q, qp = v.qp, p = v.p, ref = v.ref;
    }

    unsigned modes() const { return rec()->modes; }
    std::string repr() const
    {
        std::string s = "<korvo.Modal " + repr_state() + " modes=" + std::to_string(modes());
        if (flags() & KVC_REF_NODE)
            s += " refnode(mat)";
        return s + ">";
    }

    py::object q, qp; /* coordinates and rates, read-only */
    py::object p;     /* generalised forces, writable */
};

} // namespace

void bind_modal(py::module_ &mod)
{
    using namespace pybind11::literals;
    py::class_<Modal> cls(mod, "Modal", R"doc(A modal coupling with the solver.

Modal(host, port, modes, *, refnode=False, timeout=60.0, verbose=False,
      data_and_next=True, keepalive=True)

Lays out the exchange of `modes` modes (and a reference node, whose
orientation is then a matrix), connects and negotiates, as Nodal does,
with the same meaning of every keyword.  Every iteration: get_motion(),
then write the generalised forces into p (and the reference node's
loads), then put_forces(); one out of order raises CallOrderError.  q and
qp are read-only numpy views of shape (modes,), p a writable one, all on
the library's own buffer and the same objects for the whole run.)doc");
    cls.attr("__module__") = "korvo";
    cls.def(py::init<const std::string &, long long, long long, bool, double, bool, bool, const py::object &>(),
            "host"_a, "port"_a, "modes"_a, py::kw_only(), "refnode"_a = false, "timeout"_a = 60.0, "verbose"_a = false,
            "data_and_next"_a = true, "keepalive"_a = true)
        .def_property_readonly("modes", &Modal::modes, "The number of modes, an int.")
        .def_readonly("q", &Modal::q,
                      "Modal coordinates, (modes,) float64, in the units of the mode shapes; read-only.")
        .def_readonly("qp", &Modal::qp, "Their rates, (modes,) float64, per time; read-only.")
        .def_readonly("p", &Modal::p, "Generalised forces to send, (modes,) float64, work per unit of q; writable.");
    bind_coupling(cls);
}

} // namespace korvo_py
