/*
** module.cpp: the extension module korvo._korvo, which the package korvo
** re-exports: the coupling classes, the reference node, CouplingError and
** the command codes.
*/
#include "bindings.h"
#include "coupling.h"
#include "views.h"

#include "kvc.h"

namespace korvo_py {

void bind_refnode(py::module_ &mod)
{
    py::class_<RefNode>(mod, "RefNode", R"doc(The reference node of a coupling.

x, the orientation (r indexed [row, column], theta or euler_123; the others
None), xp, omega and, with accelerations, xpp and omegap are read-only numpy
views; f and m writable ones.  k_label is the label received, d_label the
label sent back (None without labels).)doc")
        .def_readonly("x", &RefNode::x)
        .def_readonly("theta", &RefNode::theta)
        .def_readonly("r", &RefNode::r)
        .def_readonly("euler_123", &RefNode::euler_123)
        .def_readonly("xp", &RefNode::xp)
        .def_readonly("omega", &RefNode::omega)
        .def_readonly("xpp", &RefNode::xpp)
        .def_readonly("omegap", &RefNode::omegap)
        .def_readonly("f", &RefNode::f)
        .def_readonly("m", &RefNode::m)
        .def_property_readonly("k_label", &RefNode::k_label)
        .def_property("d_label", &RefNode::d_label, &RefNode::set_d_label);
}

} // namespace korvo_py

PYBIND11_MODULE(_korvo, mod)
{
    using namespace korvo_py;
    mod.doc() = "The coupling client library of the Korvo coupling kit (see the package korvo).";

    auto &error = py::register_exception<CouplingFailure>(mod, "CouplingError", PyExc_OSError);
    error.attr("__module__") = "korvo";
    error.attr("__doc__") = "A failure of the coupling; its text is the coupling library's message.";

    mod.attr("ES_REGULAR_DATA") = static_cast<int>(ES_REGULAR_DATA);
    mod.attr("ES_GOTO_NEXT_STEP") = static_cast<int>(ES_GOTO_NEXT_STEP);
    mod.attr("ES_ABORT") = static_cast<int>(ES_ABORT);
    mod.attr("ES_REGULAR_DATA_AND_GOTO_NEXT_STEP") = static_cast<int>(ES_REGULAR_DATA_AND_GOTO_NEXT_STEP);
    mod.attr("ES_NEGOTIATION") = static_cast<int>(ES_NEGOTIATION);
    mod.attr("ES_OK") = static_cast<int>(ES_OK);

    bind_refnode(mod);
    bind_nodal(mod);
    bind_modal(mod);
}
