/*
** korvosim_record.cpp: writing the stand-in solver's record (see the header
** for the format).  Numbers are formatted with std::to_chars straight into
** the buffer: its shortest exact form costs a fraction of printf's
** "%.17g", which matters when thousands of nodes are recorded per message,
** and one write per message instead of one per line keeps the system calls
** off the exchange's path.
*/
#include "korvosim_record.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace korvosim {

namespace {

/* Longest text of one double from std::to_chars (e.g. "-2.2250738585072014e-308"). */
const size_t max_real = 32;
/* Longest text of one unsigned 32-bit number. */
const size_t max_uint = 10;

} // namespace

char *Record::room(size_t n)
{
    if (len_ + n > buf_.size())
        buf_.resize(std::max(2 * buf_.size(), len_ + n + 4096));
    return buf_.data() + len_;
}

void Record::put(const char *text)
{
    const size_t n = std::strlen(text);
    std::memcpy(room(n), text, n);
    len_ += n;
}

void Record::flush()
{
    if (!out_)
        return;
    errno = 0;
    bool written = true;
    if (len_ > 0) {
        written = std::fwrite(buf_.data(), 1, len_, out_) == len_;
        len_ = 0;
    }
    /* A buffered stream tells of a failed write only when it flushes. */
    if ((std::fflush(out_) != 0 || !written || std::ferror(out_)) && error_ < 0)
        error_ = errno;
}

void Record::time_step(double dt)
{
    dt_ = dt;
    dt_due_ = true;
}

void Record::put_time_step()
{
    if (!dt_due_)
        return;
    dt_due_ = false;
    char *p = room(4 + max_real);
    std::memcpy(p, "dt ", 3);
    p = std::to_chars(p + 3, p + 3 + max_real, dt_).ptr;
    *p++ = '\n';
    len_ = static_cast<size_t>(p - buf_.data());
}

void Record::negotiation(uint32_t flags, uint32_t count, const char *answer)
{
    if (!out_)
        return;
    char line[96];
    std::snprintf(line, sizeof line, "negotiation flags 0x%lx count %lu answer %s\n", static_cast<unsigned long>(flags),
                  static_cast<unsigned long>(count), answer);
    put(line);
    put_time_step();
    flush();
}

void Record::begin(unsigned step, unsigned iter, const char *cmd)
{
    if (!out_)
        return;
    put_time_step();
    if (len_ > 0)
        flush();
    const size_t name = std::strlen(cmd);
    char *p = room(20 + 2 * max_uint + name);
    std::memcpy(p, "step ", 5);
    p = std::to_chars(p + 5, p + 5 + max_uint, step).ptr;
    std::memcpy(p, " iter ", 6);
    p = std::to_chars(p + 6, p + 6 + max_uint, iter).ptr;
    std::memcpy(p, " cmd ", 5);
    std::memcpy(p + 5, cmd, name);
    p += 5 + name;
    *p++ = '\n';
    len_ = static_cast<size_t>(p - buf_.data());
}

void Record::values(const char *item, unsigned index, const double *v, int n)
{
    if (!out_)
        return;
    const size_t name = std::strlen(item);
    const size_t most = name + 2 + max_uint + static_cast<size_t>(n) * (1 + max_real);
    char *p = room(most);
    std::memcpy(p, item, name);
    p += name;
    *p++ = ' ';
    p = std::to_chars(p, p + max_uint, index).ptr;
    for (int i = 0; i < n; ++i) {
        *p++ = ' ';
        p = std::to_chars(p, p + max_real, v[i]).ptr;
    }
    *p++ = '\n';
    len_ = static_cast<size_t>(p - buf_.data());
}

void Record::label(const char *item, unsigned index, uint32_t label)
{
    if (!out_)
        return;
    const size_t name = std::strlen(item);
    const size_t most = name + 3 + 2 * max_uint;
    char *p = room(most);
    std::memcpy(p, item, name);
    p += name;
    *p++ = ' ';
    p = std::to_chars(p, p + max_uint, index).ptr;
    *p++ = ' ';
    p = std::to_chars(p, p + max_uint, label).ptr;
    *p++ = '\n';
    len_ = static_cast<size_t>(p - buf_.data());
}

void Record::end(const char *reason)
{
    if (!out_)
        return;
    put_time_step();
    put("end ");
    put(reason);
    put("\n");
    flush();
}

} // namespace korvosim
