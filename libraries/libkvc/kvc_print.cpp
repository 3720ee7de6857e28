/*
** kvc_print.cpp: the library's lines, printed or handed to a sink, and the
** last failure of each thread.
**
** Without a sink a line is printed exactly as a plain printf onto its stream
** would print it, so C callers see no difference.  The sink and the last
** failure are per thread: one record is used by one thread, and a binding
** that takes the lines or the failure of its own calls must not see those
** of another thread's coupling.
**
** The last failure is kept in a fixed buffer, so that keeping it can neither
** fail nor allocate on a path that is already failing; no line of the
** library comes near its size, and a longer one is cut there.
*/
#include "kvc.h"
#include "kvc_print.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

thread_local kvc_sink_fn sink_fn = nullptr; /* this thread's sink, or null */
thread_local void *sink_ctx = nullptr;      /* its context */

thread_local char last_text[1024]; /* this thread's last failure, without its line end */
thread_local int last_code = 0;    /* its Windows Sockets code, or 0 */

/* Keeps text as the last failure: without the line end, and with the
** whole text of a longer line cut to the buffer. */
void keep(int code, const char *fmt, va_list ap)
{
    int n = std::vsnprintf(last_text, sizeof last_text, fmt, ap);
    if (n < 0)
        last_text[0] = '\0';
    size_t len = std::strlen(last_text);
    while (len > 0 && (last_text[len - 1] == '\n' || last_text[len - 1] == '\r'))
        last_text[--len] = '\0';
    last_code = code;
}

void emit(int stream, const char *fmt, va_list ap)
{
    if (sink_fn == nullptr) {
        std::vfprintf(stream == KVC_STDOUT ? stdout : stderr, fmt, ap);
        return;
    }
    va_list again;
    va_copy(again, ap);
    char small[256];
    int n = std::vsnprintf(small, sizeof small, fmt, ap);
    if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
        sink_fn(sink_ctx, stream, small);
    } else if (n >= 0) {
        /* Longer than any line the library writes today; kept whole all the same. */
        char *big = static_cast<char *>(std::malloc(static_cast<size_t>(n) + 1));
        if (big != nullptr) {
            std::vsnprintf(big, static_cast<size_t>(n) + 1, fmt, again);
            sink_fn(sink_ctx, stream, big);
            std::free(big);
        }
    }
    va_end(again);
}

/* A failure's line onto stream, kept first (the sink may look at it). */
void fail(int stream, int code, const char *fmt, va_list ap)
{
    va_list again;
    va_copy(again, ap);
    keep(code, fmt, ap);
    emit(stream, fmt, again);
    va_end(again);
}

} // namespace

extern "C" void kvc_set_sink(kvc_sink_fn fn, void *ctx)
{
    sink_fn = fn;
    sink_ctx = fn != nullptr ? ctx : nullptr;
}

extern "C" const char *kvc_last_error(void)
{
    return last_text;
}

extern "C" int kvc_last_error_code(void)
{
    return last_code;
}

void kvc_out(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    emit(KVC_STDOUT, fmt, ap);
    va_end(ap);
}

void kvc_err(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    fail(KVC_STDERR, 0, fmt, ap);
    va_end(ap);
}

void kvc_err_code(int code, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    fail(KVC_STDERR, code, fmt, ap);
    va_end(ap);
}

void kvc_out_failure(int code, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    fail(KVC_STDOUT, code, fmt, ap);
    va_end(ap);
}

void kvc_note(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    emit(KVC_STDERR, fmt, ap);
    va_end(ap);
}
