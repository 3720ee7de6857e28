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

#include <memory>
#include <string>

namespace korvo_py {

namespace {

using ModalBase = CouplingOf<kvc_modal_t, kvc_modal_get_motion, kvc_modal_put_forces, kvc_modal_destroy>;

class Modal : public ModalBase {
public:
    Modal(const std::string &host, int port, long long modes, bool refnode, int timeout, bool verbose,
          bool data_and_next)
        : ModalBase(verbose, data_and_next)
    {
        check_count("modes", modes);
        check_port(port);
        kvc_modal_t *record = rec();
        must([&] { return kvc_modal_init(record, refnode, static_cast<unsigned>(modes)); });
        connect(host, port, timeout);
        must([&] { return kvc_modal_negotiate_request(record); });

        base_ = owner_capsule(held_);
        const size_t n = record->modes;
        double *mm = record->m;
        q = rows(base_, mm, n, 1, Access::read);
        qp = rows(base_, mm ? mm + n : nullptr, n, 1, Access::read);
        p = rows(base_, mm ? mm + 2 * n : nullptr, n, 1, Access::write);
        ref = refnode ? py::cast(RefNode(&record->kvcr, base_)) : py::object(py::none());
    }

    unsigned modes() const { return rec()->modes; }
    std::string repr() const
    {
        std::string s = "<korvo.Modal modes=" + std::to_string(modes());
        if (flags() & KVC_REF_NODE)
            s += " refnode";
        return s + (closed() ? " closed>" : ">");
    }

    py::object q, qp;           /* coordinates and rates, read-only */
    py::object p;               /* generalised forces, writable */
};

} // namespace

void bind_modal(py::module_ &mod)
{
    using namespace pybind11::literals;
    py::class_<Modal> cls(mod, "Modal", R"doc(A modal coupling with the solver.

Modal(host, port, modes, *, refnode=False, timeout=-1, verbose=False,
      data_and_next=False)

Connects, lays out the exchange of `modes` modes (and a reference node,
whose orientation is then a matrix) and negotiates it, as Nodal does.
q and qp (the modal coordinates and their rates) are read-only numpy views
of shape (modes,), p (the generalised forces) a writable one.)doc");
    cls.def(py::init<const std::string &, int, long long, bool, int, bool, bool>(), "host"_a, "port"_a,
            "modes"_a, py::kw_only(), "refnode"_a = false, "timeout"_a = -1, "verbose"_a = false,
            "data_and_next"_a = false)
        .def_property_readonly("modes", &Modal::modes)
        .def_readonly("q", &Modal::q)
        .def_readonly("qp", &Modal::qp)
        .def_readonly("p", &Modal::p);
    bind_coupling(cls);
}

} // namespace korvo_py
