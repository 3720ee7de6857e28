/*
** module.cpp: the extension module korvo._korvo, which the package korvo
** re-exports: the coupling classes, the reference node, CouplingError and
** the command codes; korvo.record's scanner and korvo.rotation's converters.
*/
#include "bindings.h"
#include "coupling.h"
#include "views.h"

#include "kvc.h"

#include <cstdio>
#include <exception>
#include <string>

namespace korvo_py {

namespace {

/* korvo.CouplingError, made in the module's set-up. */
PyObject *coupling_error = nullptr;

// The member names come from kvc_cmd2str, so Command and the ES_ constants of the module take
// their names from the same function. Runs before the module's set-up calls command_object,
// because the member map is handed over here.
void make_command(py::module_ &mod)
{
    // Pairs of name and code, the form that enum's functional call takes. The codes must differ
    // from one another: a repeated value would become an alias of the first name instead of a
    // member of its own.
    py::list members;
    for (int code :
         {ES_REGULAR_DATA, ES_GOTO_NEXT_STEP, ES_ABORT, ES_REGULAR_DATA_AND_GOTO_NEXT_STEP, ES_NEGOTIATION, ES_OK})
        members.append(py::make_tuple(std::string(kvc_cmd2str(static_cast<uint8_t>(code))), code));
    // The module name is given because enum would otherwise take it from the calling Python frame,
    // which is not korvo's here; pickle finds the class through it, as korvo.Command.
    py::object command_type = py::module_::import("enum").attr("IntEnum")("Command", members,
                                                                          py::arg("module") = "korvo");
    command_type.attr("__doc__") = "The one-byte commands of the coupling protocol (the solver's and the external\n"
                                   "code's); equal to the ints korvo.ES_* of the same name.";
    // The enum's own dictionary from int code to member, so a look-up by code yields the very
    // member objects of Command and not equal copies.
    set_command_members(command_type.attr("_value2member_map_"));
    mod.attr("Command") = command_type;
}

// CouplingError is made by hand because it carries an attribute, code, that is filled in for each
// failure; CallOrderError carries only its message, so pybind11's ready-made registration is
// enough for it.
void make_errors(py::module_ &mod)
{
    // A default on the class itself: an instance raised from Python code, which never passes
    // through the translator below, still has e.code, as None.
    py::dict attrs;
    attrs["code"] = py::none();
    // Returns a new reference, which the file-level pointer keeps for the life of the process; the
    // module attribute set below takes a reference of its own.
    coupling_error = PyErr_NewExceptionWithDoc(
        "korvo.CouplingError",
        "A failure of the coupling, an OSError.  str(e) is the coupling library's message;\n"
        "e.code the socket layer's error code, a Winsock number (10061: connection refused,\n"
        "10060: timed out, 10054: reset), or None when the failure had none (the solver\n"
        "refused, closed in the middle of a block or sent a bad command).",
        PyExc_OSError, attrs.ptr());
    if (coupling_error == nullptr)
        throw py::error_already_set();
    mod.attr("CouplingError") = py::handle(coupling_error);
    // This also installs a translator for CallOrderFailure. The reference returned is to the
    // Python class, so the two attributes set next belong to the class.
    auto &order = py::register_exception<CallOrderFailure>(mod, "CallOrderError", PyExc_RuntimeError);
    order.attr("__module__") = "korvo";
    order.attr("__doc__") = "A call out of order (put_forces without a motion to answer, get_motion before\n"
                            "the last motion was answered), refused before anything was sent or awaited:\n"
                            "the coupling is still in step and takes the right call.";
    // pybind11 takes a translator as a plain function pointer, so the lambda can capture nothing
    // and reads coupling_error from the file's scope. An exception other than CouplingFailure
    // leaves the try block again, and pybind11 offers it to the next translator.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p)
                std::rethrow_exception(p);
        } catch (const CouplingFailure &e) {
            // With a single argument OSError sets no errno and str(e) is the bare message. The
            // text is decoded as UTF-8, so a message that is not valid UTF-8 makes the call itself
            // fail.
            py::object exc = py::reinterpret_steal<py::object>(PyObject_CallFunction(coupling_error, "s", e.what()));
            if (!exc) /* the error of the call stands */
                return;
            // Code 10061 becomes the int 10061, and 0 becomes None. Both branches are spelled as
            // py::object because the conditional needs one common type.
            exc.attr("code") = e.code() != 0 ? py::object(py::int_(e.code())) : py::object(py::none());
            PyErr_SetObject(coupling_error, exc.ptr());
        }
    });
}

} // namespace

void bind_refnode(py::module_ &mod)
{
    py::class_<RefNode> cls(mod, "RefNode", R"doc(The reference node of a coupling (its attribute ref).

Its arrays are numpy views on the library's buffer, the same objects for
the whole run: the kinematics (read-only, overwritten by every get_motion())
and the loads (writable).  Attributes the layout does not have are None.
Values are in the solver model's units (lengths, times, forces; angles in
radians).)doc");
    /* Shown as the package's own, where users meet it (help, repr). */
    cls.attr("__module__") = "korvo";
    // Read-only here means that the attribute cannot be rebound: ref.f = a raises AttributeError,
    // while ref.f[:] = a writes into the array. Whether the elements can be written is a property
    // of each array, not of this binding.
    cls.def_readonly("x", &RefNode::x, "Position, (3,) float64, length; read-only.")
        .def_readonly("theta", &RefNode::theta, "Rotation vector, (3,) float64, rad; read-only, or None.")
        .def_readonly("r", &RefNode::r,
                      "Orientation matrix, (3, 3) float64 indexed [row, column], dimensionless; read-only,\n"
                      "or None.")
        .def_readonly("euler_123", &RefNode::euler_123, "Euler angles 1-2-3, (3,) float64, rad; read-only, or None.")
        .def_readonly("xp", &RefNode::xp, "Velocity, (3,) float64, length/time; read-only.")
        .def_readonly("omega", &RefNode::omega, "Angular velocity, (3,) float64, rad/time; read-only.")
        .def_readonly("xpp", &RefNode::xpp,
                      "Acceleration, (3,) float64, length/time^2; read-only.  None without accelerations.")
        .def_readonly("omegap", &RefNode::omegap,
                      "Angular acceleration, (3,) float64, rad/time^2; read-only.  None without accelerations.")
        .def_readonly("f", &RefNode::f, "Force to send, (3,) float64, force; writable.")
        .def_readonly("m", &RefNode::m, "Moment to send, (3,) float64, force x length; writable.")
        .def_property_readonly("k_label", &RefNode::k_label,
                               "The label the solver sent, an int, or None without labels.")
        .def_property("d_label", &RefNode::d_label, &RefNode::set_d_label,
                      "The label sent with the loads, an int (0 to 2**32 - 1), or None without labels;\n"
                      "setting it without labels raises ValueError.")
        .def("__repr__", &RefNode::repr);
}

} // namespace korvo_py

PYBIND11_MODULE(_korvo, mod)
{
    using namespace korvo_py;
    mod.doc() = "The coupling client library of the Korvo coupling kit (see the package korvo).";
    mod.attr("__version__") = KORVO_VERSION;

    make_errors(mod);
    make_command(mod);
    // The temporary name lives until the end of the whole statement, so the pointer from c_str()
    // is still valid when the assignment uses it; keep the two in one expression.
    for (int code :
         {ES_REGULAR_DATA, ES_GOTO_NEXT_STEP, ES_ABORT, ES_REGULAR_DATA_AND_GOTO_NEXT_STEP, ES_NEGOTIATION, ES_OK})
        mod.attr(("ES_" + std::string(kvc_cmd2str(static_cast<uint8_t>(code)))).c_str()) = command_object(code);

    bind_refnode(mod);
    bind_nodal(mod);
    bind_modal(mod);
    bind_record_scan(mod);
    bind_rotation(mod);
}
