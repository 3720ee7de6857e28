/*
** kvc_print.h: how the library's modules write their lines; not installed.
**
** Every line the library writes (failure messages, progress traces, the
** connection lines it always prints) goes through kvc_out or kvc_err, so
** that a caller's sink (kvc_set_sink, kvc.h) can take them in place of the
** standard streams.
*/
#ifndef KVC_PRINT_H
#define KVC_PRINT_H

#if defined(__MINGW_PRINTF_FORMAT)
#define KVC_PRINTF(f, a) __attribute__((format(__MINGW_PRINTF_FORMAT, f, a)))
#elif defined(__GNUC__)
#define KVC_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define KVC_PRINTF(f, a)
#endif

/* printf onto standard output, or to this thread's sink. */
void kvc_out(const char *fmt, ...) KVC_PRINTF(1, 2);
/* printf onto standard error, or to this thread's sink. */
void kvc_err(const char *fmt, ...) KVC_PRINTF(1, 2);

#endif
