/*
** kvsleep.cpp: the sleep helper.  The span is converted to the platform's
** timespec field by field rather than cast, because the width of its
** nanosecond field differs between platforms (long is 32 bits on Windows and
** 64 bits on Linux).
*/
#include "kvsleep.h"

#include <cmath>
#include <ctime>

kvsleep_t kvsleep_init(int t)
{
    kvsleep_t s;
    s.tv_sec = t;
    s.tv_nsec = 0;
    return s;
}

int kvsleep_real2sleep(double d, kvsleep_t *t)
{
    /* The seconds must fit the 64-bit field: 2^63 itself does not. */
    if (!(d >= 0.0) || d >= 9223372036854775808.0)
        return -1;
    double whole = std::floor(d);
    int64_t sec = static_cast<int64_t>(whole);
    double ns = std::floor(1e9 * (d - whole));
    /* Rounding of the product can reach the next second by a hair. */
    if (ns > 999999999.0)
        ns = 999999999.0;
    t->tv_sec = sec;
    t->tv_nsec = static_cast<int32_t>(ns);
    return 0;
}

int kvsleep_sleep2real(const kvsleep_t *t, double *d)
{
    *d = static_cast<double>(t->tv_sec) + t->tv_nsec / 1e9;
    return 0;
}

int kvsleep(const kvsleep_t *t)
{
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(t->tv_sec);
    ts.tv_nsec = t->tv_nsec;
    return nanosleep(&ts, nullptr);
}
