/*
** kvsleep.h: a time span of whole seconds and nanoseconds, its conversions
** to and from a real number of seconds, and a sleep on it.
**
** The file-exchange peers take their waits on the command line as seconds
** and poll shared files between them; the input language reads time-outs
** the same way.  Carrying the span as two integers keeps the conversion in
** one place and lets the sleep hand it to the platform's nanosecond sleep.
*/
#ifndef KVSLEEP_H
#define KVSLEEP_H

#include <cstdint>

/* A time span; values built here keep 0 <= tv_nsec < 1000000000. */
struct kvsleep_t {
    int64_t tv_sec;  /* whole seconds */
    int32_t tv_nsec; /* nanoseconds on top of tv_sec */
};

/* The span of t whole seconds (no nanoseconds). */
kvsleep_t kvsleep_init(int t);

/* Fills *t with d seconds, both parts rounded down.  Returns 0, or -1 (and
** leaves *t alone) when d is negative, not a number, or too large for the
** seconds field.  t must not be null. */
int kvsleep_real2sleep(double d, kvsleep_t *t);

/* Stores the span *t as a real number of seconds in *d.  Always returns 0.
** Neither pointer may be null. */
int kvsleep_sleep2real(const kvsleep_t *t, double *d);

/* Sleeps for the span *t.  Returns 0 when the whole span was slept, -1 when
** a signal cut it short or the span was refused (errno tells which).  A
** zero span returns at once.  t must not be null. */
int kvsleep(const kvsleep_t *t);

#endif
