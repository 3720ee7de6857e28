/*
** arguments.cpp: what the coupling classes of both extensions (korvo._korvo
** and korvo._mpi) share in their arguments and their words: the checks of
** counts and ports, the orientation names and the command members.
*/
#include "bindings.h"

#include "kvc.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace korvo_py {

namespace py = pybind11;

namespace {

/* korvo.Command's map from value to member, kept (never released: it
** lives as long as the interpreter). */
py::handle command_members;

/* The node orientation code of an orientation name. */
unsigned rot_code(const std::string &name, bool none_allowed, const char *what)
{
    if (name == "mat")
        return KVC_ROT_MAT;
    if (name == "theta")
        return KVC_ROT_THETA;
    if (name == "euler123")
        return KVC_ROT_EULER_123;
    if (name == "none" && none_allowed)
        return KVC_ROT_NONE;
    throw py::value_error(std::string(what) + " must be \"mat\", \"theta\", \"euler123\"" +
                          (none_allowed ? " or \"none\"" : " or None") + ", not \"" + name + "\"");
}

} // namespace

void set_command_members(py::handle members)
{
    command_members = py::object(py::reinterpret_borrow<py::object>(members)).release();
}

/* The orientation word: the node code, and the reference node's (the node
** code shifted by 4) unless it is left to the library's fallback (None). */
unsigned rot_word(const std::string &rot, const py::object &ref_rot)
{
    unsigned word = rot_code(rot, true, "rot");
    if (!ref_rot.is_none())
        word |= rot_code(py::cast<std::string>(ref_rot), false, "ref_rot") << 4;
    return word;
}

py::object command_object(int code)
{
    py::int_ key(code);
    PyObject *member = PyDict_GetItem(command_members.ptr(), key.ptr());
    if (member != nullptr)
        return py::reinterpret_borrow<py::object>(member);
    return std::move(key);
}

const char *rot_name(unsigned code)
{
    switch (code) {
    case KVC_ROT_MAT:
        return "mat";
    case KVC_ROT_THETA:
        return "theta";
    case KVC_ROT_EULER_123:
        return "euler123";
    default:
        return "none";
    }
}

std::string layout_words(unsigned fl)
{
    std::string s = std::string(" rot=") + rot_name(fl & KVC_ROT_MASK);
    if (fl & KVC_REF_NODE)
        s += std::string(" refnode(") + rot_name((fl & KVC_REF_NODE_ROT_MASK) >> 4) + ")";
    if (fl & KVC_LABELS)
        s += " labels";
    if (fl & KVC_ACCELS)
        s += " accels";
    return s;
}

void check_count(const char *what, long long n)
{
    if (n < 0 || n > static_cast<long long>(std::numeric_limits<uint32_t>::max()))
        throw py::value_error(std::string(what) + " must be from 0 to 4294967295, not " + std::to_string(n));
}

void check_timeout(double timeout)
{
    if (std::isnan(timeout))
        throw py::value_error("timeout must be a number of seconds, not nan");
}

void check_port(long long port)
{
    if (port < 1 || port > 65535)
        throw py::value_error("port must be from 1 to 65535, not " + std::to_string(port));
}

} // namespace korvo_py
