/*
** record_scanner.cpp: korvo.record's scanner (record_scanner.h).
**
** Each number is converted where it stands: std::from_chars gives the
** correctly rounded double, as Python's float does, so the result is the
** line-by-line reader's bit for bit.  The scanner decides nothing that
** reader would decide otherwise: at the first thing it does not take,
** another shape or any fault, it gives up, and korvo.record reads the text
** again line by line, which gives the same Record or names the faulty line.
** Its time is linear in the text, and its memory in the lines it took.
*/
#include "record_scanner.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <unordered_map>

namespace korvo_py {

namespace {

bool digit(char c)
{
    return static_cast<unsigned char>(c - '0') < 10;
}
/* Printable ASCII but the space, '!' to '~'. */
bool graphic(char c)
{
    return static_cast<unsigned char>(c - '!') < 94;
}

/* Past the line end at p (LF or CR LF), or null when there is none at p:
** a last line without its line end is not taken. */
const char *line_end(const char *p, const char *e)
{
    if (p == e)
        return nullptr;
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
        v = too_large(int_begin, int_end, frac_begin, frac_end, exponent) ? std::numeric_limits<double>::infinity()
                                                                          : 0.0;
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
    std::unordered_map<std::string_view, size_t> known_; // name -> place in items_
    size_t last_ = 0;                                    // the item of the line before
};

} // namespace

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
        } else if (kind == "dt") {
            double dt;
            if (!out.steps.empty() || (q = literal(q, e, " ")) == nullptr || (q = real(q, e, dt)) == nullptr ||
                (p = line_end(q, e)) == nullptr)
                return false; /* a dt line among the messages, or not 'dt <real>' */
            out.dt = dt;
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
                out.end = q == line + 3 ? std::string_view()
                                        : std::string_view(line + 4, static_cast<size_t>(q - line - 4));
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


} // namespace korvo_py
