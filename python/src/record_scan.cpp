/*
** record_scan.cpp: korvo._korvo.scan_record, the fast path of
** korvo.record.read.
**
** A record as korvosim writes it (one datum a line, words separated by
** single spaces, printable ASCII, LF or CR LF line ends) is taken apart in
** one pass over its bytes, each number converted where it stands:
** std::from_chars gives the correctly rounded double, as Python's float
** does, so the result is the line-by-line reader's bit for bit.  The scanner
** decides nothing that reader would decide otherwise: at the first thing it
** does not take, another shape or any fault, it gives up, and korvo.record
** reads the text again line by line, which gives the same Record or names
** the faulty line.  The text is scanned where it lies (no copy), without
** the interpreter's lock; the arrays it fills become the numpy arrays.
*/
#include "bindings.h"

#include <pybind11/numpy.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace korvo_py {

namespace py = pybind11;

namespace {

/* One item of the record (node_f, k_node_x, ...): its lines' values. */
struct Item {
    std::string_view name;          // the lines' first word
    size_t width = 0;               // values per line, the same on every line
    std::vector<int64_t> message;   // per line: its message, the step line before it, from 0
    std::vector<int64_t> index;     // per line: the node or mode it is about
    std::vector<double> values;     // width values per line, line after line
};

/* What a record holds, its words pointing into the text. */
struct Scan {
    std::vector<std::string_view> negotiations; // the negotiation lines, whole
    std::vector<int64_t> steps;                 // per step line: its step
    std::vector<int64_t> iterations;            // per step line: its iteration
    std::vector<std::string_view> commands;     // per step line: its command's name
    std::vector<Item> items;                    // in the order of their first lines
    std::optional<std::string_view> end;        // the end line's reason, once it came
};

bool digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }
/* Printable ASCII but the space, '!' to '~'. */
bool graphic(char c) { return static_cast<unsigned char>(c - '!') < 94; }

/* Past the line end at p (LF, CR LF, or the end of the text e), or null
** when there is none at p. */
const char *line_end(const char *p, const char *e)
{
    if (p == e)
        return e;
    if (*p == '\n')
        return p + 1;
    if (*p == '\r' && p + 1 < e && p[1] == '\n')
        return p + 2;
    return nullptr;
}

const char *word_end(const char *p, const char *e)
{
    while (p < e && graphic(*p))
        ++p;
    return p;
}

/* Past the text lit at p, or null when p does not start with it. */
const char *literal(const char *p, const char *e, std::string_view lit)
{
    if (p == nullptr || static_cast<size_t>(e - p) < lit.size() || std::string_view(p, lit.size()) != lit)
        return nullptr;
    return p + lit.size();
}

/* Past a step, iteration or index at p, its value in v: 1 to 18 digits,
** so below 2^62 as the line reader requires (a sign, or more digits, it
** takes or refuses itself); null for anything else. */
const char *count(const char *p, const char *e, int64_t &v)
{
    if (p == nullptr)
        return nullptr;
    const char *const s = p;
    uint64_t x = 0;
    while (p < e && digit(*p) && p - s < 19)
        x = x * 10 + static_cast<unsigned>(*p++ - '0');
    if (p == s || p - s > 18)
        return nullptr;
    v = static_cast<int64_t>(x);
    return p;
}

/* Past "nan", "inf" or "infinity" (any case) at p, the value in v with
** its sign; null for anything else. */
const char *special(const char *p, const char *e, bool negative, double &v)
{
    auto is = [&](std::string_view name) {
        if (static_cast<size_t>(e - p) < name.size())
            return false;
        for (size_t k = 0; k < name.size(); ++k)
            if ((p[k] | 0x20) != name[k])
                return false;
        return true;
    };
    const double sign = negative ? -1.0 : 1.0;
    if (is("nan")) {
        v = std::copysign(std::numeric_limits<double>::quiet_NaN(), sign);
        return p + 3;
    }
    if (!is("inf"))
        return nullptr;
    v = std::copysign(std::numeric_limits<double>::infinity(), sign);
    return is("infinity") ? p + 8 : p + 3;
}

/* Whether a number beyond the range of doubles is too large for one
** (rather than too small): whether its first significant digit stands for
** a power of ten from 10^0 up.  [int_begin, int_end) are the digits before
** the dot, [frac_begin, frac_end) those after it; exponent is the one
** written, held at +-10^15 (a text has fewer digits than that). */
bool too_large(const char *int_begin, const char *int_end, const char *frac_begin, const char *frac_end,
               int64_t exponent)
{
    int64_t lead = 0;
    const char *p = int_begin;
    while (p < int_end && *p == '0')
        ++p;
    if (p < int_end) {
        lead = int_end - p - 1;
    } else {
        p = frac_begin;
        while (p < frac_end && *p == '0')
            ++p;
        lead = -(p - frac_begin + 1);
    }
    return lead + exponent >= 0;
}

/* Past a number at p, its double in v: what the line reader's pattern
** takes, [-+]digits[.[digits]] or [-+].digits, then [eE][-+]digits, or
** [-+]nan, inf, infinity in any case; null for anything else.  Rounded
** correctly, a number beyond the doubles' range to infinity or zero with
** its sign, as Python's float does. */
const char *real(const char *p, const char *e, double &v)
{
    const bool negative = p < e && *p == '-';
    if (p < e && (*p == '-' || *p == '+'))
        ++p;
    const char *const int_begin = p;
    while (p < e && digit(*p))
        ++p;
    const char *const int_end = p;
    const char *frac_begin = p, *frac_end = p;
    if (p < e && *p == '.') {
        frac_begin = ++p;
        while (p < e && digit(*p))
            ++p;
        frac_end = p;
    }
    if (int_end == int_begin && frac_end == frac_begin)
        return frac_begin == int_end ? special(int_begin, e, negative, v) : nullptr;
    int64_t exponent = 0;
    if (p < e && (*p | 0x20) == 'e') {
        const char *x = p + 1;
        const bool down = x < e && *x == '-';
        if (x < e && (*x == '-' || *x == '+'))
            ++x;
        const char *const digits = x;
        for (; x < e && digit(*x); ++x)
            if (exponent < 1000000000000000)
                exponent = exponent * 10 + (*x - '0');
        if (x == digits)
            return nullptr;
        exponent = down ? -exponent : exponent;
        p = x;
    }
    const std::from_chars_result r = std::from_chars(int_begin, p, v);
    if (r.ptr != p)
        return nullptr;
    if (r.ec == std::errc::result_out_of_range)
        v = too_large(int_begin, int_end, frac_begin, frac_end, exponent) ? std::numeric_limits<double>::infinity() : 0.0;
    else if (r.ec != std::errc())
        return nullptr;
    if (negative)
        v = -v;
    return p;
}

/* The item of the given name, made at its first line.  Items come in the
** same order in every message: the item after that of the line before is
** tried first. */
class Items {
public:
    explicit Items(std::vector<Item> &items) : items_(items) {}

    Item &operator[](std::string_view name)
    {
        if (last_ < items_.size() && items_[last_].name == name)
            return items_[last_];
        if (last_ + 1 < items_.size() && items_[last_ + 1].name == name)
            return items_[++last_];
        auto [at, fresh] = known_.emplace(name, items_.size());
        if (fresh) {
            items_.emplace_back();
            items_.back().name = name;
        }
        last_ = at->second;
        return items_[last_];
    }

private:
    std::vector<Item> &items_;
    std::unordered_map<std::string_view, size_t> known_;  // name -> place in items_
    size_t last_ = 0;                                      // the item of the line before
};

/* Scans the record [p, e) into out; false at the first thing the line
** reader would refuse or that the scanner does not take. */
bool scan(const char *p, const char *e, Scan &out)
{
    const char *const begin = p;
    Items items(out.items);
    while (p < e) {
        if (const char *next = line_end(p, e)) { /* a blank line */
            p = next;
            continue;
        }
        if (out.end)
            return false; /* a line after the end line */
        const char *const line = p;
        const char *q = word_end(p, e);
        const std::string_view kind(p, static_cast<size_t>(q - p));
        if (kind.empty())
            return false;
        if (kind == "step") {
            int64_t step = 0, iteration = 0;
            q = literal(count(literal(count(literal(q, e, " "), e, step), e, " iter "), e, iteration), e, " cmd ");
            if (q == nullptr)
                return false;
            const char *const command = q;
            q = word_end(q, e);
            if (q == command || (p = line_end(q, e)) == nullptr)
                return false;
            out.steps.push_back(step);
            out.iterations.push_back(iteration);
            out.commands.emplace_back(command, static_cast<size_t>(q - command));
        } else if (kind == "negotiation" || kind == "end" || (kind == "korvosim:" && line == begin)) {
            /* Words, single spaces between them. */
            while (q < e && *q == ' ') {
                const char *const w = q + 1;
                if ((q = word_end(w, e)) == w)
                    return false;
            }
            if ((p = line_end(q, e)) == nullptr)
                return false;
            if (kind == "negotiation")
                out.negotiations.emplace_back(line, static_cast<size_t>(q - line));
            else if (kind == "end")
                out.end = q == line + 3 ? std::string_view() : std::string_view(line + 4, static_cast<size_t>(q - line - 4));
        } else {
            if (out.steps.empty())
                return false; /* an item before the first step line */
            Item &item = items[kind];
            int64_t index = 0;
            if ((q = count(literal(q, e, " "), e, index)) == nullptr)
                return false;
            size_t width = 0;
            while (q < e && *q == ' ') {
                double v;
                if ((q = real(q + 1, e, v)) == nullptr)
                    return false;
                item.values.push_back(v);
                ++width;
            }
            if ((p = line_end(q, e)) == nullptr || width == 0)
                return false;
            if (item.width == 0)
                item.width = width;
            else if (width != item.width)
                return false;
            item.message.push_back(static_cast<int64_t>(out.steps.size()) - 1);
            item.index.push_back(index);
        }
    }
    return true;
}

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
template <class T> py::array owning(std::vector<T> &&v, std::vector<py::ssize_t> shape)
{
    auto keep = std::make_unique<std::vector<T>>(std::move(v));
    py::capsule owner(keep.get(), [](void *k) { delete static_cast<std::vector<T> *>(k); });
    T *data = keep.release()->data();
    return py::array_t<T>(shape, data, owner);
}

py::str text(std::string_view s) { return py::str(s.data(), s.size()); }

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
    return py::make_tuple(negotiations, owning(std::move(s.steps), {messages}),
                          owning(std::move(s.iterations), {messages}), commands, items,
                          s.end ? py::object(text(*s.end)) : py::object(py::none()));
}

} // namespace

void bind_record_scan(py::module_ &mod)
{
    mod.def("scan_record", &scan_record, py::arg("data"),
            R"doc(Takes apart a korvosim record in korvosim's own shape (the fast path of
korvo.record.read): one datum a line, single spaces between words,
printable ASCII, LF or CR LF line ends, blank lines skipped.  data is the
record's bytes (any buffer; read in place).

Returns (negotiations, steps, iterations, commands, items, end): the
negotiation lines (str), each step line's step and iteration (int64
arrays) and command (str), per item in the order of its first line
(name, message, index, values) with each line's message (from 0), node or
mode index (int64 arrays) and values ((lines, width) float64, correctly
rounded), and the end line's reason or None.  None for a text in any
other shape and for any fault: the line-by-line reader takes that.)doc");
}

} // namespace korvo_py
