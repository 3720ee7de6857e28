/*
** record_scan.cpp: korvo._korvo.scan_record, the fast path of
** korvo.record.read.
**
** A record as korvosim writes it (one datum a line, words separated by
** single spaces, printable ASCII, LF or CR LF line ends) is taken apart by
** the scanner (record_scanner.h).  The text is scanned where it lies (no
** copy), without the interpreter's lock; the arrays it fills become the
** numpy arrays.
*/
#include "bindings.h"
#include "record_scanner.h"

#include <pybind11/numpy.h>

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace korvo_py {

namespace py = pybind11;

namespace {

/* The contiguous bytes of a buffer, held for as long as this lives. */
class Bytes {
public:
    explicit Bytes(py::handle source)
    {
        if (PyObject_GetBuffer(source.ptr(), &view_, PyBUF_SIMPLE) != 0)
            throw py::error_already_set();
    }
    ~Bytes() { PyBuffer_Release(&view_); }
    Bytes(const Bytes &) = delete;
    Bytes &operator=(const Bytes &) = delete;

    const char *begin() const { return static_cast<const char *>(view_.buf); }
    const char *end() const { return begin() + view_.len; }

private:
    Py_buffer view_{};
};

/* A numpy array of the given shape over v's elements, which it keeps. */
template <class T>
py::array owning(std::vector<T> &&v, std::vector<py::ssize_t> shape)
{
    auto keep = std::make_unique<std::vector<T>>(std::move(v));
    py::capsule owner(keep.get(), [](void *k) { delete static_cast<std::vector<T> *>(k); });
    T *data = keep.release()->data();
    return py::array_t<T>(shape, data, owner);
}

py::str text(std::string_view s)
{
    return py::str(s.data(), s.size());
}

py::object scan_record(const py::buffer &data)
{
    const Bytes bytes(data);
    Scan s;
    bool taken = false;
    {
        py::gil_scoped_release unlocked;
        taken = scan(bytes.begin(), bytes.end(), s);
    }
    if (!taken)
        return py::none();
    py::list negotiations, commands, items;
    for (std::string_view line : s.negotiations)
        negotiations.append(text(line));
    for (std::string_view command : s.commands)
        commands.append(text(command));
    for (Item &item : s.items) {
        const auto lines = static_cast<py::ssize_t>(item.message.size());
        items.append(py::make_tuple(text(item.name), owning(std::move(item.message), {lines}),
                                    owning(std::move(item.index), {lines}),
                                    owning(std::move(item.values), {lines, static_cast<py::ssize_t>(item.width)})));
    }
    const auto messages = static_cast<py::ssize_t>(s.steps.size());
    return py::make_tuple(negotiations, s.dt ? py::object(py::float_(*s.dt)) : py::object(py::none()),
                          owning(std::move(s.steps), {messages}), owning(std::move(s.iterations), {messages}), commands,
                          items, s.end ? py::object(text(*s.end)) : py::object(py::none()));
}

} // namespace

void bind_record_scan(py::module_ &mod)
{
    mod.def("scan_record", &scan_record, py::arg("data"),
            R"doc(Takes apart a korvosim record in korvosim's own shape (the fast path of
korvo.record.read): one datum a line, single spaces between words,
printable ASCII, every line ended by LF or CR LF, blank lines skipped.
data is the record's bytes (any buffer; read in place).

Returns (negotiations, dt, steps, iterations, commands, items, end): the
negotiation lines (str), the last dt line's time step (float) or None,
each step line's step and iteration (int64
arrays) and command (str), per item in the order of its first line
(name, message, index, values) with each line's message (from 0), node or
mode index (int64 arrays) and values ((lines, width) float64, correctly
rounded), and the end line's reason or None.  None for a text in any
other shape and for any fault: the line-by-line reader takes that.)doc");
}

} // namespace korvo_py
