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
