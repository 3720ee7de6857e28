/*
** test_modal.cpp: the modal record's layout and its negotiation.
**
** A modal coupling always sends its reference node with an orientation
** matrix and never labels or accelerations; the flag word it negotiates
** with, and which requests its server role accepts, are checked against a
** raw loopback peer.  Block transfers are in test_blocks.cpp.
*/
#include "exchange_support.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

namespace {

using xtest::Captured;
using xtest::Record;
using xtest::Solver;
using xtest::Wire;

// k_size and d_size count bytes of the reference node alone: 144 is 18 doubles (position 3, matrix
// 9, velocity 3, angular velocity 3) and 48 is 6. The mode count does not enter them, so 0 and 7
// modes expect the same sizes.
struct LayoutRow {
    const char *what; /* the case */
    int refnode;      /* kvc_modal_init arguments */
    unsigned modes;
    uint32_t flags;  /* expected flag word */
    uint32_t k_size; /* expected reference-node kinematics bytes */
    uint32_t d_size; /* expected reference-node dynamics bytes */
};

TEST(ModalLayout, FlagWordReferenceNodeAndBuffer)
{
    // 0x2005 is the modal bit 0x0001, the reference node 0x0004 and its matrix orientation 0x2000;
    // without a reference node only 0x0001 remains.
    const LayoutRow rows[] = {
        {"reference node alone", 1, 0, 0x2005, 144, 48},
        {"modes alone", 0, 4, 0x0001, 0, 0},
        {"reference node and modes", 1, 7, 0x2005, 144, 48},
    };
    for (const LayoutRow &row : rows) {
        SCOPED_TRACE(row.what);
        Record<kvc_modal_t> rec;
        kvc_modal_t &m = rec.r;
        ASSERT_EQ(kvc_modal_init(&m, row.refnode, row.modes), 0);
        EXPECT_EQ(m.kvcr.flags, row.flags);
        EXPECT_EQ(m.modes, row.modes);
        EXPECT_EQ(m.kvcr.k_size, row.k_size);
        EXPECT_EQ(m.kvcr.d_size, row.d_size);
        // These are indices in doubles, not byte offsets; -1 marks an absent array.
        if (row.refnode) {
            EXPECT_EQ(m.kvcr.r_k_r, 3); /* x, then the matrix */
            EXPECT_EQ(m.kvcr.r_k_label, -1);
            EXPECT_EQ(m.kvcr.r_k_xpp, -1);
        }
        // With modes, m holds three doubles for each, 12 in the row of 4, all zero after init.
        if (row.modes == 0) {
            EXPECT_EQ(m.m, nullptr);
        } else {
            ASSERT_NE(m.m, nullptr);
            for (unsigned k = 0; k < 3 * row.modes; ++k)
                EXPECT_EQ(m.m[k], 0.0) << k;
        }
        EXPECT_EQ(kvc_modal_destroy(&m), 0);
        EXPECT_EQ(m.m, nullptr);
        EXPECT_EQ(m.kvc.sock, INVALID_SOCKET);
    }
}

TEST(ModalInit, RefusesWithOneLineAndAllocatesNothing)
{
    struct Row {
        const char *what; /* the case */
        int refnode;      /* kvc_modal_init arguments */
        unsigned modes;
        const char *err; /* expected standard error (prefix for the size refusal) */
    };
    // 178956971 modes * 24 bytes is 4294967304, 8 past 2^32, while one mode fewer needs 4294967280
    // and fits. Computed in 32 bits the product would wrap to 8.
    const Row rows[] = {
        {"neither modes nor reference node", 0, 0, "need at least 1 mode or reference node data\n"},
        {"24 bytes per mode beyond 32 bits", 1, 178956971,
         "too many modes (178956971): the modal data would need 4294967304 bytes"},
        {"the largest count", 0, 0xffffffffu, "too many modes (4294967295)"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        Record<kvc_modal_t> rec;
        Captured c = xtest::capture([&] { return kvc_modal_init(&rec.r, row.refnode, row.modes); });
        EXPECT_EQ(c.rc, -1);
        EXPECT_EQ(c.err.rfind(row.err, 0), 0u) << c.err;
        // The first newline must be the last character, so the message is exactly one line. Empty
        // output would pass here, since npos equals size() - 1 when the size is 0; the prefix
        // check above rejects it.
        EXPECT_EQ(c.err.find('\n'), c.err.size() - 1) << c.err;
        EXPECT_EQ(rec.r.m, nullptr);
    }
}

/* Runs in the death-test child: caps the address space at 1 GiB, then asks
** for 100 million modes (2.4 GB). */
void init_many_modes_in_small_address_space()
{
    rlimit lim;
    // The limit holds for the whole process, hence the child. The 2.4 GB request stays below the
    // 32-bit bound, so it gets past the size check and fails in the allocation itself.
    lim.rlim_cur = lim.rlim_max = 1UL << 30;
    setrlimit(RLIMIT_AS, &lim);
    kvc_modal_t m;
    std::memset(&m, 0, sizeof m);
    int rc = kvc_modal_init(&m, 0, 100000000);
    std::exit(rc == -1 && m.m == nullptr ? 0 : 1);
}

TEST(ModalInit, AllocationFailureIsReportedAndRefused)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator does not return null";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "the sanitizer's allocator does not return null";
#endif
#endif
    // The anchors make this message the child's entire standard error; exit code 0 means that init
    // returned -1 and left m null.
    EXPECT_EXIT(init_many_modes_in_small_address_space(), testing::ExitedWithCode(0), "^modal data malloc failed\n$");
}

TEST(ModalNegotiateRequest, SendsFlagWordAndModeCountAndTakesOnlyOk)
{
    struct Row {
        const char *what;   /* the case */
        const char *answer; /* the solver's answer */
        int rc;             /* expected result */
        const char *out;    /* expected standard output */
    };
    const Row rows[] = {
        {"accepted", "\x08", 0, ""},
        {"refused", "\x05", -1, "got ABORT from peer\n"},
        {"answered with a step end", "\x04", -1, "unexpected cmd=4 from peer\n"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // Declared before the solver that gets its address, so it is destroyed after it, even when
        // an ASSERT leaves the loop early. It is read only after join().
        std::string heard;
        Solver solver(Solver::say_then_collect(row.answer, &heard));
        Record<kvc_modal_t> rec;
        ASSERT_EQ(kvc_modal_init(&rec.r, 1, 2), 0);
        ASSERT_EQ(rec.connect(solver.port()), 0);
        Captured c = xtest::capture([&] { return kvc_modal_negotiate_request(&rec.r); });
        EXPECT_EQ(c.rc, row.rc);
        EXPECT_EQ(c.out, row.out);
        EXPECT_EQ(c.err, "");
        kvc_modal_destroy(&rec.r);
        solver.join();
        /* ES_NEGOTIATION, KVC_MODAL | KVC_REF_NODE | KVC_REF_NODE_ROT_MAT, 2. */
        EXPECT_EQ(xtest::hex(heard), xtest::hex(std::string("\x07\x05\x20\x00\x00\x02\x00\x00\x00", 9)));
    }
}

TEST(ModalNegotiateRequest, RefusedBeforeConnectingOrWithoutData)
{
    {
        Record<kvc_modal_t> rec;
        ASSERT_EQ(kvc_modal_init(&rec.r, 0, 2), 0);
        Captured c = xtest::capture([&] { return kvc_modal_negotiate_request(&rec.r); });
        EXPECT_EQ(c.rc, -1);
        EXPECT_EQ(c.err, "socket is not valid\n");
    }
    {
        // This record never went through init, so it has no modes and no reference node. Flagging
        // the socket valid leaves the missing data as the only ground for refusal.
        Record<kvc_modal_t> rec;
        rec.r.kvc.sock_flags = KVC_SF_VALID;
        Captured c = xtest::capture([&] { return kvc_modal_negotiate_request(&rec.r); });
        EXPECT_EQ(c.rc, -1);
        EXPECT_EQ(c.err, "need at least 1 mode or reference node data\n");
    }
}

/* Own configuration: reference node and 5 modes, flags 0x2005. */
TEST(ModalNegotiateResponse, AcceptsOnlyAMatchingModalRequest)
{
    struct Row {
        const char *what; /* the case */
        uint32_t flags;   /* request's flag word */
        uint32_t count;   /* request's count */
        uint8_t answer;   /* expected answer */
    };
    // 0x101d keeps the modal and reference node bits (0x0005) and differs only in bits that are
    // not compared. 0x2006 has the nodal bit 0x0002 in place of the modal one.
    const Row rows[] = {
        {"identical", 0x2005, 5, ES_OK},
        {"labels, accelerations and orientation not compared", 0x101d, 5, ES_OK},
        {"nodal request", 0x2006, 5, ES_ABORT},
        {"no reference node", 0x0001, 5, ES_ABORT},
        {"other count", 0x2005, 6, ES_ABORT},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        std::string heard;
        Wire request;
        request.u8(ES_NEGOTIATION).u32(row.flags).u32(row.count);
        // Pieces of 3 bytes split the 9-byte request inside both the flag word and the count, so
        // the receiver has to reassemble them.
        Solver solver(Solver::say_then_collect(request.bytes, &heard, 3));
        Record<kvc_modal_t> rec;
        ASSERT_EQ(kvc_modal_init(&rec.r, 1, 5), 0);
        ASSERT_EQ(rec.connect(solver.port()), 0);
        Captured c = xtest::capture([&] { return kvc_modal_negotiate_response(&rec.r); });
        // A refusal is still a successful exchange: the result is 0 for ES_ABORT too, and only
        // kvc.cmd tells the two answers apart.
        EXPECT_EQ(c.rc, 0);
        EXPECT_EQ(c.err, "");
        EXPECT_EQ(rec.r.kvc.cmd, row.answer);
        kvc_modal_destroy(&rec.r);
        solver.join();
        EXPECT_EQ(xtest::hex(heard), xtest::hex(std::string(1, static_cast<char>(row.answer))));
    }
}

TEST(ModalNegotiateResponse, FailsOnAShortRequest)
{
    // The command byte arrives, but only 3 of the 8 bytes after it. Unlike a mismatch, this
    // returns -1. The explicit length 4 keeps the final zero byte, which a plain literal would
    // lose.
    Solver solver(Solver::say_then_close(std::string("\x07\x05\x20\x00", 4)));
    Record<kvc_modal_t> rec;
    ASSERT_EQ(kvc_modal_init(&rec.r, 1, 5), 0);
    ASSERT_EQ(rec.connect(solver.port()), 0);
    Captured c = xtest::capture([&] { return kvc_modal_negotiate_response(&rec.r); });
    EXPECT_EQ(c.rc, -1);
    EXPECT_EQ(c.err, "recv negotiate request failed\n");
}

} // namespace
