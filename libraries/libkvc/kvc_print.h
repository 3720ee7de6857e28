/*
** kvc_print.h: how the library's modules write their lines; not installed.
**
** Every line the library writes (failure messages, progress traces, the
** connection lines it always prints) goes through one of these, so that a
** caller's sink (kvc_set_sink, kvc.h) can take them in place of the
** standard streams.  A failure's line goes through kvc_err, kvc_err_code or
** kvc_out_failure, which also keep it as this thread's last failure
** (kvc_last_error); a line on standard error that ends no call (a tolerated
** problem, a verbose trace) goes through kvc_note, which keeps nothing.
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
/* A failure's line: printf onto standard error, or to this thread's sink,
** kept as this thread's last failure with code 0. */
void kvc_err(const char *fmt, ...) KVC_PRINTF(1, 2);
/* kvc_err for a failure of the socket layer whose Windows Sockets code is
** code (0 where there is none). */
void kvc_err_code(int code, const char *fmt, ...) KVC_PRINTF(2, 3);
/* A failure whose line goes to standard output (the negotiation's refusal,
** the socket layer's start-up), kept as kvc_err_code keeps it. */
void kvc_out_failure(int code, const char *fmt, ...) KVC_PRINTF(2, 3);
/* A line onto standard error, or to the sink, that is no failure. */
void kvc_note(const char *fmt, ...) KVC_PRINTF(1, 2);

#endif
