/*
** test_nodal.cpp: the nodal record's layout and its negotiation.
**
** The layout table gives literal byte offsets for every array, so an array
** out of order, a missing label pad or a size that forgets an element shows
** as a wrong number.  The negotiation runs over loopback against a raw peer
** in both roles, checking the exact request bytes and every answer.
*/
#include "exchange_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/resource.h>

namespace {

using xtest::Captured;
using xtest::Record;
using xtest::Solver;
using xtest::Wire;

const long NONE = -1; /* the array is absent: its pointer is null */

struct LayoutRow {
    const char *what; /* the case */
    int refnode;      /* kvc_nodal_init arguments ... */
    unsigned nodes;
    int labels;
    unsigned rot;
    int accels;
    uint32_t flags;                                            /* expected flag word */
    uint32_t k_size;                                           /* expected kinematics bytes */
    uint32_t d_size;                                           /* expected dynamics bytes */
    long k_labels, x, theta, r, euler, xp, omega, xpp, omegap; /* kinematics offsets */
    long d_labels, f, m;                                       /* dynamics offsets, from n_ptr */
};

long offset(const kvc_nodal_t &n, const void *p)
{
    return p == nullptr ? NONE : static_cast<const char *>(p) - n.n_ptr;
}

TEST(NodalLayout, SizesAndArrayOffsetsForEachConfiguration)
{
    // clang-format off
    const LayoutRow rows[] = {
        {"2 nodes, labels, matrix, accels", 0, 2, 1, KVC_ROT_MAT, 1, 0x21a, 392, 104,
         0, 8, NONE, 56, NONE, 200, 248, 296, 344, 392, 400, 448},
        {"3 nodes, labels, rotation vector", 0, 3, 1, KVC_ROT_THETA, 0, 0x112, 304, 160,
         0, 16, 88, NONE, NONE, 160, 232, NONE, NONE, 304, 320, 392},
        {"1 node, no orientation, accels", 0, 1, 0, KVC_ROT_NONE, 1, 0x00a, 72, 24,
         NONE, 0, NONE, NONE, NONE, 24, NONE, 48, NONE, NONE, 72, NONE},
        {"1 node, labels, no orientation", 0, 1, 1, KVC_ROT_NONE, 0, 0x012, 56, 32,
         0, 8, NONE, NONE, NONE, 32, NONE, NONE, NONE, 56, 64, NONE},
        {"4 nodes, Euler angles, accels", 0, 4, 0, KVC_ROT_EULER_123, 1, 0x40a, 576, 192,
         NONE, 0, NONE, NONE, 96, 192, 288, 384, 480, NONE, 576, 672},
        {"5 nodes, labels, matrix", 0, 5, 1, KVC_ROT_MAT, 0, 0x212, 744, 264,
         0, 24, NONE, 144, NONE, 504, 624, NONE, NONE, 744, 768, 888},
        {"reference node, 3 nodes, rotation vector", 1, 3, 0, KVC_ROT_THETA, 0, 0x1106, 288, 144,
         NONE, 0, 72, NONE, NONE, 144, 216, NONE, NONE, NONE, 288, 360},
    };
    // clang-format on
    for (const LayoutRow &row : rows) {
        SCOPED_TRACE(row.what);
        Record<kvc_nodal_t> rec;
        kvc_nodal_t &n = rec.r;
        ASSERT_EQ(kvc_nodal_init(&n, row.refnode, row.nodes, row.labels, row.rot, row.accels), 0);
        EXPECT_EQ(n.kvcr.flags, row.flags);
        EXPECT_EQ(n.nodes, row.nodes);
        EXPECT_EQ(n.k_size, row.k_size);
        EXPECT_EQ(n.d_size, row.d_size);
        ASSERT_NE(n.n_ptr, nullptr);
        EXPECT_EQ(offset(n, n.n_k_labels), row.k_labels);
        EXPECT_EQ(offset(n, n.n_k_x), row.x);
        EXPECT_EQ(offset(n, n.n_k_theta), row.theta);
        EXPECT_EQ(offset(n, n.n_k_r), row.r);
        EXPECT_EQ(offset(n, n.n_k_euler_123), row.euler);
        EXPECT_EQ(offset(n, n.n_k_xp), row.xp);
        EXPECT_EQ(offset(n, n.n_k_omega), row.omega);
        EXPECT_EQ(offset(n, n.n_k_xpp), row.xpp);
        EXPECT_EQ(offset(n, n.n_k_omegap), row.omegap);
        EXPECT_EQ(offset(n, n.n_d_labels), row.d_labels);
        EXPECT_EQ(offset(n, n.n_d_f), row.f);
        EXPECT_EQ(offset(n, n.n_d_m), row.m);
        /* Doubles stay 8-byte aligned, label pad or not. */
        EXPECT_EQ(reinterpret_cast<uintptr_t>(n.n_k_xp) % 8, 0u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(n.n_d_f) % 8, 0u);
        /* The whole allocation starts zero-filled, label pads included. */
        EXPECT_EQ(std::string(n.n_ptr, n.k_size + n.d_size), std::string(n.k_size + n.d_size, '\0'));
    }
}

TEST(NodalLayout, ReferenceNodeAloneNeedsNoNodeBuffer)
{
    Record<kvc_nodal_t> rec;
    kvc_nodal_t &n = rec.r;
    ASSERT_EQ(kvc_nodal_init(&n, 1, 0, 1, KVC_ROT_MAT, 1), 0);
    EXPECT_EQ(n.kvcr.flags, 0x221eu); /* nodal, ref node, accels, labels, matrix, ref matrix */
    EXPECT_EQ(n.kvcr.k_size, 200u);
    EXPECT_EQ(n.kvcr.d_size, 56u);
    EXPECT_EQ(n.n_ptr, nullptr);
    EXPECT_EQ(n.n_k_x, nullptr);
    EXPECT_EQ(n.n_d_f, nullptr);
    EXPECT_EQ(n.k_size, 0u);
    EXPECT_EQ(n.d_size, 0u);
}

TEST(NodalLayout, ReferenceNodeBitsOfTheCallerPassWithoutAReferenceNode)
{
    Record<kvc_nodal_t> rec;
    ASSERT_EQ(kvc_nodal_init(&rec.r, 0, 2, 0, KVC_ROT_THETA | KVC_REF_NODE_ROT_MAT, 0), 0);
    EXPECT_EQ(rec.r.kvcr.flags, static_cast<uint32_t>(KVC_NODAL | KVC_ROT_THETA | KVC_REF_NODE_ROT_MAT));
    EXPECT_EQ(rec.r.kvcr.k_size, 0u);
}

TEST(NodalLayout, DestroyFreesAndClearsEveryPointer)
{
    Record<kvc_nodal_t> rec;
    kvc_nodal_t &n = rec.r;
    ASSERT_EQ(kvc_nodal_init(&n, 1, 3, 1, KVC_ROT_MAT, 1), 0);
    EXPECT_EQ(kvc_nodal_destroy(&n), 0);
    const void *ptrs[] = {n.n_ptr,     n.n_k_labels, n.n_k_x,      n.n_k_theta,  n.n_k_r, n.n_k_euler_123, n.n_k_xp,
                          n.n_k_omega, n.n_k_xpp,    n.n_k_omegap, n.n_d_labels, n.n_d_f, n.n_d_m};
    for (const void *p : ptrs)
        EXPECT_EQ(p, nullptr);
    EXPECT_EQ(n.k_size, 592u); /* sizes stay as they were */
    EXPECT_EQ(n.kvc.sock, INVALID_SOCKET);
}

struct RefusalRow {
    const char *what; /* the case */
    int refnode;      /* kvc_nodal_init arguments ... */
    unsigned nodes;
    int labels;
    unsigned rot;
    int accels;
    const char *err; /* expected standard error (a prefix for the size refusals) */
};

TEST(NodalInit, RefusesWithOneLineAndAllocatesNothing)
{
    const RefusalRow rows[] = {
        {"neither nodes nor reference node", 0, 0, 1, KVC_ROT_MAT, 1, "need at least 1 node or reference node data\n"},
        {"two orientation codes", 0, 4, 0, 0x300, 0, "unknown orientation parametrization 0x300 in flags\n"},
        {"rotation vector and Euler angles", 0, 4, 0, 0x500 | KVC_REF_NODE_ROT_MAT, 0,
         "unknown orientation parametrization 0x2500 in flags\n"},
        {"reference node without orientation", 1, 4, 0, KVC_ROT_NONE, 0,
         "rotation must be defined for reference node\n"},
        {"blocks beyond 32 bits (odd count, largest layout)", 1, 21913099, 1, KVC_ROT_MAT, 1,
         "too many nodes (21913099): the kinematics block would need 4294967408 bytes"},
        {"the largest count", 0, 0xffffffffu, 0, KVC_ROT_NONE, 0, "too many nodes (4294967295)"},
    };
    for (const RefusalRow &row : rows) {
        SCOPED_TRACE(row.what);
        Record<kvc_nodal_t> rec;
        Captured c = xtest::capture(
            [&] { return kvc_nodal_init(&rec.r, row.refnode, row.nodes, row.labels, row.rot, row.accels); });
        EXPECT_EQ(c.rc, -1);
        EXPECT_EQ(c.err.rfind(row.err, 0), 0u) << c.err;
        EXPECT_EQ(std::count(c.err.begin(), c.err.end(), '\n'), 1) << c.err;
        EXPECT_EQ(c.out, "");
        EXPECT_EQ(rec.r.n_ptr, nullptr);
    }
}

/* Runs in the death-test child: caps the address space at 1 GiB, then lays
** out the largest node count whose blocks fit 32 bits. */
void init_just_fitting_count_in_small_address_space()
{
    rlimit lim;
    lim.rlim_cur = lim.rlim_max = 1UL << 30;
    setrlimit(RLIMIT_AS, &lim);
    kvc_nodal_t n;
    std::memset(&n, 0, sizeof n);
    int rc = kvc_nodal_init(&n, 1, 21913098, 1, KVC_ROT_MAT, 1);
    std::fprintf(stderr, "k_size %lu rc %d\n", static_cast<unsigned long>(n.k_size), rc);
    std::exit(rc == -1 && n.n_ptr == nullptr ? 0 : 1);
}

TEST(NodalInit, LargestCountThatFitsGetsAsFarAsTheAllocation)
{
    /* 21913098 nodes of the largest layout need 4294967208 kinematics
    ** bytes, just inside 32 bits; a refusal here would be wrong, but
    ** allocating ~5 GiB in a test is not wanted: limit the address space so
    ** the allocation itself fails and the allocation message shows. */
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator does not return null";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "the sanitizer's allocator does not return null";
#endif
#endif
    EXPECT_EXIT(init_just_fitting_count_in_small_address_space(), testing::ExitedWithCode(0),
                "^nodal data malloc failed\nk_size 4294967208 rc -1\n$");
}

/* ---- Negotiation, client role ----------------------------------------- */

struct AnswerRow {
    const char *what;   /* the case */
    std::string answer; /* what the solver sends back */
    int rc;             /* expected result */
    const char *out;    /* expected standard output */
};

TEST(NodalNegotiateRequest, SendsFlagWordAndCountAndTakesOnlyOk)
{
    const AnswerRow rows[] = {
        {"accepted", "\x08", 0, ""},
        {"refused", "\x05", -1, "got ABORT from peer\n"},
        {"answered with data", "\x02", -1, "unexpected cmd=2 from peer\n"},
        {"answered with a negotiation", "\x07", -1, "unexpected cmd=7 from peer\n"},
    };
    for (const AnswerRow &row : rows) {
        SCOPED_TRACE(row.what);
        std::string heard;
        Solver solver(Solver::say_then_collect(row.answer, &heard));
        Record<kvc_nodal_t> rec;
        ASSERT_EQ(kvc_nodal_init(&rec.r, 1, 3, 1, KVC_ROT_THETA, 0), 0);
        ASSERT_EQ(rec.connect(solver.port()), 0);
        Captured c = xtest::capture([&] { return kvc_nodal_negotiate_request(&rec.r); });
        EXPECT_EQ(c.rc, row.rc);
        EXPECT_EQ(c.out, row.out);
        EXPECT_EQ(c.err, "");
        EXPECT_EQ(rec.r.kvc.cmd, static_cast<uint8_t>(row.answer[0]));
        kvc_nodal_destroy(&rec.r);
        solver.join();
        /* ES_NEGOTIATION, flags 0x1116 (nodal, ref node, labels, rotation
        ** vector for nodes and reference node), 3 nodes; native order. */
        EXPECT_EQ(xtest::hex(heard), xtest::hex(std::string("\x07\x16\x11\x00\x00\x03\x00\x00\x00", 9)));
    }
}

TEST(NodalNegotiateRequest, VerboseTracesBothCommands)
{
    std::string heard;
    Solver solver(Solver::say_then_collect("\x08", &heard));
    Record<kvc_nodal_t> rec;
    ASSERT_EQ(kvc_nodal_init(&rec.r, 0, 2, 0, KVC_ROT_NONE, 0), 0);
    ASSERT_EQ(rec.connect(solver.port()), 0);
    rec.r.kvc.verbose = 1;
    Captured c = xtest::capture([&] { return kvc_nodal_negotiate_request(&rec.r); });
    EXPECT_EQ(c.rc, 0);
    EXPECT_EQ(c.out, "cmd to peer: 7 (NEGOTIATION)\ncmd from peer: 8 (OK)\n");
}

TEST(NodalNegotiateRequest, PeerClosingInsteadOfAnsweringFails)
{
    Solver solver([](int fd) {
        char request[9];
        korvo_test::read_exact(fd, request, sizeof request);
    });
    Record<kvc_nodal_t> rec;
    ASSERT_EQ(kvc_nodal_init(&rec.r, 0, 2, 0, KVC_ROT_NONE, 0), 0);
    ASSERT_EQ(rec.connect(solver.port()), 0);
    Captured c = xtest::capture([&] { return kvc_nodal_negotiate_request(&rec.r); });
    EXPECT_EQ(c.rc, -1);
    EXPECT_EQ(c.err, "recv(cmd=7) failed, expected 1 bytes, received 0 bytes\n");
    EXPECT_EQ(c.out, "");
}

TEST(NodalNegotiateRequest, RefusedBeforeConnectingOrWithoutData)
{
    {
        Record<kvc_nodal_t> rec;
        ASSERT_EQ(kvc_nodal_init(&rec.r, 0, 2, 0, KVC_ROT_NONE, 0), 0);
        Captured c = xtest::capture([&] { return kvc_nodal_negotiate_request(&rec.r); });
        EXPECT_EQ(c.rc, -1);
        EXPECT_EQ(c.err, "socket is not valid\n");
    }
    {
        Record<kvc_nodal_t> rec;
        rec.r.kvc.sock_flags = KVC_SF_VALID; /* the count check comes first */
        Captured c = xtest::capture([&] { return kvc_nodal_negotiate_request(&rec.r); });
        EXPECT_EQ(c.rc, -1);
        EXPECT_EQ(c.err, "need at least 1 node or reference node data\n");
    }
}

/* ---- Negotiation, server role ----------------------------------------- */

struct RequestRow {
    const char *what; /* the case */
    uint32_t flags;   /* request's flag word */
    uint32_t count;   /* request's count */
    uint8_t answer;   /* expected answer */
};

/* Own configuration: reference node, 3 nodes, labels, accelerations,
** rotation vector: flags 0x111e. */
TEST(NodalNegotiateResponse, AcceptsOnlyAMatchingNodalRequest)
{
    const RequestRow rows[] = {
        {"identical", 0x111e, 3, ES_OK},      {"orientation is not compared", 0x221e, 3, ES_OK},
        {"modal kind", 0x111d, 3, ES_ABORT},  {"both kinds", 0x111f, 3, ES_ABORT},
        {"other count", 0x111e, 4, ES_ABORT}, {"no reference node", 0x111a, 3, ES_ABORT},
        {"no labels", 0x110e, 3, ES_ABORT},   {"no accelerations", 0x1116, 3, ES_ABORT},
    };
    for (const RequestRow &row : rows) {
        SCOPED_TRACE(row.what);
        std::string heard;
        Wire request;
        request.u8(ES_NEGOTIATION).u32(row.flags).u32(row.count);
        /* One byte at a time: the 8-byte request must still arrive whole. */
        Solver solver(Solver::say_then_collect(request.bytes, &heard, 1));
        Record<kvc_nodal_t> rec;
        ASSERT_EQ(kvc_nodal_init(&rec.r, 1, 3, 1, KVC_ROT_THETA, 1), 0);
        ASSERT_EQ(rec.r.kvcr.flags, 0x111eu);
        ASSERT_EQ(rec.connect(solver.port()), 0);
        Captured c = xtest::capture([&] { return kvc_nodal_negotiate_response(&rec.r); });
        EXPECT_EQ(c.rc, 0);
        EXPECT_EQ(c.err, "");
        EXPECT_EQ(rec.r.kvc.cmd, row.answer);
        kvc_nodal_destroy(&rec.r);
        solver.join();
        EXPECT_EQ(xtest::hex(heard), xtest::hex(std::string(1, static_cast<char>(row.answer))));
    }
}

TEST(NodalNegotiateResponse, FailsOnAnotherCommandOrAShortRequest)
{
    struct Row {
        const char *what; /* the case */
        std::string say;  /* what the client side sends before closing */
        const char *out;  /* expected standard output */
        const char *err;  /* expected standard error */
    };
    const Row rows[] = {
        {"data instead of a request", "\x02", "unexpected cmd=2 from peer\n", ""},
        {"request cut short", std::string("\x07\x1e\x11\x00\x00\x03\x00", 7), "", "recv negotiate request failed\n"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        Solver solver(Solver::say_then_close(row.say));
        Record<kvc_nodal_t> rec;
        ASSERT_EQ(kvc_nodal_init(&rec.r, 1, 3, 1, KVC_ROT_THETA, 1), 0);
        ASSERT_EQ(rec.connect(solver.port()), 0);
        Captured c = xtest::capture([&] { return kvc_nodal_negotiate_response(&rec.r); });
        EXPECT_EQ(c.rc, -1);
        EXPECT_EQ(c.out, row.out);
        EXPECT_EQ(c.err, row.err);
    }
}

} // namespace
