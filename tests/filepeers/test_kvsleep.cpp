/*
** test_kvsleep.cpp: the sleep helper's conversions between seconds and a
** seconds-and-nanoseconds span, and its sleep.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kvsleep.h"

namespace {

struct RealCase {
    double d;     /* seconds given */
    int ret;      /* expected result */
    int64_t sec;  /* expected seconds (when accepted) */
    int32_t nsec; /* expected nanoseconds (when accepted) */
};

TEST(KvsleepConversion, RealToSpanRoundsBothPartsDown)
{
    // 1.9999999999 has a fraction of 999999999.9 nanoseconds, which is cut to 999999999 and not
    // carried into a second. Half a nanosecond becomes 0, yet -1e-300 is refused although it would
    // also cut to 0. NaN, infinity and 1e300 have no whole number of seconds that fits.
    const RealCase cases[] = {
        {0.0, 0, 0, 0},
        {0.25, 0, 0, 250000000},
        {1.9999999999, 0, 1, 999999999},
        {2.5, 0, 2, 500000000},
        {3.0, 0, 3, 0},
        {1e-9 / 2, 0, 0, 0},
        {123456.75, 0, 123456, 750000000},
        {-0.5, -1, 0, 0},
        {-1e-300, -1, 0, 0},
        {std::numeric_limits<double>::quiet_NaN(), -1, 0, 0},
        {1e300, -1, 0, 0},
        {std::numeric_limits<double>::infinity(), -1, 0, 0},
    };
    for (const RealCase &c : cases) {
        SCOPED_TRACE(c.d);
        // 77 and 88 match no expected result, so a span that was written to cannot pass for an
        // untouched one.
        kvsleep_t t{77, 88};
        ASSERT_EQ(kvsleep_real2sleep(c.d, &t), c.ret);
        if (c.ret == 0) {
            EXPECT_EQ(t.tv_sec, c.sec);
            EXPECT_EQ(t.tv_nsec, c.nsec);
        } else {
            EXPECT_EQ(t.tv_sec, 77) << "a refused value must leave the span alone";
            EXPECT_EQ(t.tv_nsec, 88);
        }
    }
}

TEST(KvsleepConversion, NanosecondsStayBelowOneSecondJustUnderAWholeNumber)
{
    // These are the largest doubles below 1, 7 and a million. Rounding their fraction to the
    // nearest nanosecond would give 1000000000, one past the allowed range.
    for (double d : {std::nextafter(1.0, 0.0), std::nextafter(7.0, 0.0), std::nextafter(1e6, 0.0)}) {
        kvsleep_t t;
        ASSERT_EQ(kvsleep_real2sleep(d, &t), 0);
        EXPECT_GE(t.tv_nsec, 0);
        EXPECT_LT(t.tv_nsec, 1000000000);
    }
}

TEST(KvsleepConversion, SpanToReal)
{
    const struct {
        kvsleep_t t;
        double d;
    } cases[] = {{{2, 500000000}, 2.5}, {{0, 0}, 0.0}, {{0, 1}, 1e-9}, {{5, 0}, 5.0}};
    for (const auto &c : cases) {
        // Starting from -1 makes a call that stores nothing fail, even in the case that expects 0.
        double d = -1;
        EXPECT_EQ(kvsleep_sleep2real(&c.t, &d), 0);
        EXPECT_DOUBLE_EQ(d, c.d);
    }
}

TEST(KvsleepConversion, InitTakesWholeSeconds)
{
    kvsleep_t t = kvsleep_init(3);
    EXPECT_EQ(t.tv_sec, 3);
    EXPECT_EQ(t.tv_nsec, 0);
}

TEST(KvsleepSleep, ZeroAndShortSpansSleepInFull)
{
    kvsleep_t zero = kvsleep_init(0);
    EXPECT_EQ(kvsleep(&zero), 0);
    kvsleep_t ms{0, 1000000};
    EXPECT_EQ(kvsleep(&ms), 0);
}

} // namespace
