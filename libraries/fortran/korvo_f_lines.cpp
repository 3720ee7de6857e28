/*
** korvo_f_lines.cpp: the Fortran module's messages and its taking of the
** library's lines (korvo_f_lines.h).
*/
#include "korvo_f_lines.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace korvo_f {

void say(const char *fmt, ...)
{
    char line[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    std::fprintf(stderr, "korvo: %s", line);
    std::fflush(stderr);
}

namespace {

/* Prints text on f, with a line end where the library gave none. */
void put_line(std::FILE *f, const char *text)
{
    const size_t n = std::strlen(text);
    std::fputs(text, f);
    if (n == 0 || text[n - 1] != '\n')
        std::fputc('\n', f);
    std::fflush(f);
}

void take(void *ctx, int stream, const char *text)
{
    Quiet *q = static_cast<Quiet *>(ctx);
    if (stream != KVC_STDERR && !q->verbose_) {
        q->hidden_ = text;
        return;
    }
    q->hidden_.clear();
    put_line(stream == KVC_STDERR ? stderr : stdout, text);
}

/* The orientation in words. */
const char *rot_words(unsigned code)
{
    switch (code) {
    case KVC_ROT_MAT: return "orientation matrix";
    case KVC_ROT_THETA: return "rotation vector";
    case KVC_ROT_EULER_123: return "Euler angles 1-2-3";
    default: return "no orientation";
    }
}

} // namespace

Quiet::Quiet(bool verbose) : verbose_(verbose)
{
    kvc_set_sink(take, this);
}

Quiet::~Quiet()
{
    kvc_set_sink(nullptr, nullptr);
}

void Quiet::report_failure()
{
    /* Only when the failure is that hidden line: a failure elsewhere (on
    ** another rank) leaves an older one in kvc_last_error. */
    const std::string failure = kvc_last_error();
    if (!failure.empty() && hidden_.compare(0, failure.size(), failure) == 0)
        put_line(stderr, failure.c_str());
    hidden_.clear();
}

void Quiet::forget()
{
    hidden_.clear();
}

std::string asked(unsigned flags, unsigned long count)
{
    const bool modal = (flags & KVC_MODAL_NODAL_MASK) == KVC_MODAL;
    std::string s = std::to_string(count) + (modal ? (count == 1 ? " mode" : " modes") : (count == 1 ? " node" : " nodes"));
    const unsigned rot = flags & KVC_ROT_MASK;
    const unsigned ref_rot = (flags & KVC_REF_NODE_ROT_MASK) >> 4;
    if (flags & KVC_REF_NODE) {
        s += ", reference node";
        if (modal || ref_rot != rot)
            s += std::string(" with ") + rot_words(ref_rot);
    }
    if (!modal)
        s += std::string(", ") + rot_words(rot);
    if (flags & KVC_LABELS)
        s += ", labels";
    if (flags & KVC_ACCELS)
        s += ", accelerations";
    char word[32];
    std::snprintf(word, sizeof word, " (flag word 0x%x)", flags);
    return s + word;
}

bool port_ok(const char *call, int port)
{
    if (port >= 1 && port <= 65535)
        return true;
    say("%s: port must be from 1 to 65535, not %d\n", call, port);
    return false;
}

bool count_ok(const char *call, const char *what, int n)
{
    if (n >= 0)
        return true;
    say("%s: %s must be 0 or more, not %d\n", call, what, n);
    return false;
}

} // namespace korvo_f
