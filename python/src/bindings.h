/*
** bindings.h: the pieces of the extension module korvo._korvo, each adding
** its classes to the module, and the argument checks and words they share
** with korvo._mpi (arguments.cpp).
*/
#ifndef KORVO_PY_BINDINGS_H
#define KORVO_PY_BINDINGS_H

#include <pybind11/pybind11.h>

#include <limits>
#include <string>
#include <type_traits>

namespace korvo_py {

void bind_refnode(pybind11::module_ &mod);
void bind_nodal(pybind11::module_ &mod);
void bind_modal(pybind11::module_ &mod);
/* scan_record, the fast path of korvo.record.read (record_scan.cpp). */
void bind_record_scan(pybind11::module_ &mod);
/* The orientation converters of korvo.rotation (rotation.cpp). */
void bind_rotation(pybind11::module_ &mod);

/* Takes korvo.Command's map from value to member (its _value2member_map_),
** which command_object reads; once, before the first command_object. */
void set_command_members(pybind11::handle members);
/* The command code as a korvo.Command member; a byte that is no command
** (kept after "unknown cmd") stays a plain int. */
pybind11::object command_object(int code);

/* The orientation name of a node orientation code ("mat", "theta",
** "euler123", "none"), as the keywords rot and ref_rot spell it. */
const char *rot_name(unsigned code);
/* The orientation word of the keywords rot and ref_rot (ref_rot None: the
** library's fallback, the nodes' one); ValueError for a name that is none. */
unsigned rot_word(const std::string &rot, const pybind11::object &ref_rot);
/* A nodal layout in repr's words: " rot=mat refnode(theta) labels accels". */
std::string layout_words(unsigned flags);

/* The methods and attributes that Nodal and Modal share: C has
** get_motion, put_forces, close, repr, command, closed, flags, step,
** iteration, fileno, data_and_next and ref. */
template <class C>
void bind_coupling(pybind11::class_<C> &cls)
{
    namespace py = pybind11;
    using namespace pybind11::literals;
    cls.def("get_motion", &C::get_motion,
            "Waits for the solver's next command and, with it, the kinematics, which\n"
            "arrive in the read-only views.  True when a command came (see command;\n"
            "Command.GOTO_NEXT_STEP brings no kinematics and the views keep theirs);\n"
            "False when the solver ended the run with ES_ABORT.  Raises CallOrderError,\n"
            "waiting for nothing, when the motion received last has not been answered\n"
            "by put_forces; CouplingError when the exchange fails (the run then ends).")
        .def("put_forces", &C::put_forces, "last"_a = false,
             "Sends the loads written into the load views as the answer to the motion\n"
             "received last: Command.REGULAR_DATA (the step goes on), or with last=True\n"
             "the end of the time step, Command.REGULAR_DATA_AND_GOTO_NEXT_STEP with the\n"
             "loads.  Only a coupling made with data_and_next=False ends a step with a\n"
             "bare Command.GOTO_NEXT_STEP, whose loads the solver does not get (it keeps\n"
             "those it received last).  Raises CallOrderError, sending nothing, unless\n"
             "a motion has come since the last put_forces.")
        .def("close", &C::close, "Closes the connection; the views stay readable. Again: nothing happens.")
        .def("fileno", &C::fileno, "The connection's socket descriptor (for select or poll), -1 once closed.")
        .def("__enter__", [](py::object self) { return self; })
        .def("__exit__",
             [](C &c, py::args) {
                 c.close();
                 return false;
             })
        .def("__repr__", &C::repr)
        .def_property_readonly(
            "command", [](const C &c) { return command_object(c.command()); },
            "The command last received or sent, a korvo.Command.")
        .def_property_readonly("step", &C::step,
                               "The time step, from 0: that of the motion being answered, or, after\n"
                               "put_forces, of the motion expected next.")
        .def_property_readonly("iteration", &C::iteration,
                               "The iteration within the time step, from 0, counted as step is.")
        .def_property_readonly("closed", &C::closed, "Whether close() ran.")
        .def_property_readonly("data_and_next", &C::data_and_next,
                               "Whether put_forces(last=True) sends the loads with the end of the step\n"
                               "(True unless the coupling was made with data_and_next=False).")
        .def_property_readonly("flags", &C::flags, "The negotiated flag word (KVCType bits), an int.")
        .def_readonly("ref", &C::ref, "The reference node (korvo.RefNode), or None without one.");
}

/* The array attributes of a nodal coupling C (x, theta, r, euler_123, xp,
** omega, xpp, omegap, k_labels, f, m, d_labels), each the node arrays of
** this coupling's own nodes. */
template <class C>
void bind_nodal_arrays(pybind11::class_<C> &cls)
{
    cls.def_readonly("x", &C::x, "Node positions, (nodes, 3) float64, length; read-only.")
        .def_readonly("theta", &C::theta,
                      "Node rotation vectors, (nodes, 3) float64, rad; read-only.  None unless rot=\"theta\".")
        .def_readonly("r", &C::r,
                      "Node orientation matrices, (nodes, 3, 3) float64 indexed [node, row, column],\n"
                      "dimensionless; read-only.  None unless rot=\"mat\".")
        .def_readonly("euler_123", &C::euler_123,
                      "Node Euler angles 1-2-3, (nodes, 3) float64, rad; read-only.  None unless\n"
                      "rot=\"euler123\".")
        .def_readonly("xp", &C::xp, "Node velocities, (nodes, 3) float64, length/time; read-only.")
        .def_readonly("omega", &C::omega,
                      "Node angular velocities, (nodes, 3) float64, rad/time; read-only.  None with rot=\"none\".")
        .def_readonly("xpp", &C::xpp,
                      "Node accelerations, (nodes, 3) float64, length/time^2; read-only.  None unless accels.")
        .def_readonly("omegap", &C::omegap,
                      "Node angular accelerations, (nodes, 3) float64, rad/time^2; read-only.  None unless\n"
                      "accels and an orientation.")
        .def_readonly("k_labels", &C::k_labels,
                      "The labels the solver sent, (nodes,) uint32; read-only.  None unless labels.")
        .def_readonly("f", &C::f, "Node forces to send, (nodes, 3) float64, force; writable.")
        .def_readonly("m", &C::m,
                      "Node moments to send, (nodes, 3) float64, force x length; writable.  None with\n"
                      "rot=\"none\".")
        .def_readonly("d_labels", &C::d_labels,
                      "The labels sent with the loads, (nodes,) uint32; writable.  None unless labels.");
}

/* ValueError unless n is a node or mode count (0 to 2^32 - 1); what names it. */
void check_count(const char *what, long long n);
/* ValueError unless port is a TCP port number, 1 to 65535. */
void check_port(long long port);
/* ValueError for a timeout that is NaN. */
void check_timeout(double timeout);

/* An argument of type T (long long, int, bool, double, std::string) taken
** from v as the class's signature would take it, but where the caller
** checks it (korvo.mpi's arguments, agreed on by every rank): TypeError
** naming it for a value of another type, ValueError for a whole number
** beyond T. */
template <class T>
T argument(pybind11::handle v, const char *name)
{
    namespace py = pybind11;
    const std::string type = Py_TYPE(v.ptr())->tp_name;
    if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
        if (!PyIndex_Check(v.ptr()))
            throw py::type_error(std::string(name) + " must be an int, not " + type);
        const py::object whole = py::reinterpret_steal<py::object>(PyNumber_Index(v.ptr()));
        if (!whole)
            throw py::error_already_set();
        int overflow = 0;
        const long long n = PyLong_AsLongLongAndOverflow(whole.ptr(), &overflow);
        if (overflow != 0 || n < std::numeric_limits<T>::min() || n > std::numeric_limits<T>::max())
            throw py::value_error(std::string(name) + " is beyond any that can be, " +
                                  py::str(whole).cast<std::string>());
        return static_cast<T>(n);
    } else {
        const char *what = std::is_same_v<T, bool> ? "a bool" : std::is_same_v<T, double> ? "a number" : "a str";
        try {
            return v.cast<T>();
        } catch (const py::cast_error &) {
            throw py::type_error(std::string(name) + " must be " + what + ", not " + type);
        }
    }
}

} // namespace korvo_py

#endif
