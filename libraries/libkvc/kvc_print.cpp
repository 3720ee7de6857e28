/*
** kvc_print.cpp: the library's lines, printed or handed to a sink.
**
** Without a sink a line is printed exactly as a plain printf onto its stream
** would print it, so C callers see no difference.  The sink is per thread:
** one record is used by one thread, and a binding that takes the lines of
** its own calls must not see those of another thread's coupling.
*/
#include "kvc.h"
#include "kvc_print.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

thread_local kvc_sink_fn sink_fn = nullptr;   /* this thread's sink, or null */
thread_local void *sink_ctx = nullptr;        /* its context */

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

} // namespace

extern "C" void kvc_set_sink(kvc_sink_fn fn, void *ctx)
{
    sink_fn = fn;
    sink_ctx = fn != nullptr ? ctx : nullptr;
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
    emit(KVC_STDERR, fmt, ap);
    va_end(ap);
}
