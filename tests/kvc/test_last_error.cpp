/*
** test_last_error.cpp: the last failure of a thread (kvc_last_error,
** kvc_last_error_code).  Every failing call, whichever stream its line goes
** to, leaves that line (without its line end) and its socket code; a
** successful call, destroy included, leaves them as they were; each thread
** has its own.
*/
#include "kvc.h"
#include "loopback.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using Lines = std::vector<std::pair<int, std::string>>;

// The sink the tests install. Each line becomes a (stream, text) pair that holds its own
// std::string copy, so nothing depends on how long the caller's text lives.
void keep(void *ctx, int stream, const char *text)
{
    static_cast<Lines *>(ctx)->emplace_back(stream, text);
}

/* A record connected to a loopback listener, with the solver's end. */
struct Pair {
    kvc_nodal_t nodal{}; /* the external program's record */
    kvc_modal_t modal{}; /* a modal one, for the modal cases */
    int peer = -1;       /* the solver's end */

    /* Connects kvc to a fresh listener; false when it did not. */
    bool connect(kvc_t *kvc)
    {
        // The listener only lives for this call. The kernel completes the handshake from the
        // listen queue, so one thread can connect first and accept afterwards; the accepted
        // descriptor stays in peer.
        korvo_test::Listener l;
        if (kvc_inet_init(kvc, "127.0.0.1", l.port()) != 0)
            return false;
        peer = l.accept();
        return peer >= 0;
    }
    // The tests are single-threaded towards the solver, so its bytes are written before the call
    // under test and wait in the socket buffer until that call reads them.
    void send(std::vector<unsigned char> bytes) { korvo_test::write_all(peer, bytes.data(), bytes.size()); }
    void hang_up()
    {
        ::close(peer);
        // Keeps the destructor from closing the same number again, which by then could belong to
        // another descriptor.
        peer = -1;
    }
    ~Pair()
    {
        // Both records are destroyed whichever one the case used; the other is still zero-filled,
        // which destroy accepts.
        kvc_nodal_destroy(&nodal);
        kvc_modal_destroy(&modal);
        if (peer >= 0)
            ::close(peer);
    }
};

/* One failing call: what it does to a fresh Pair, and the failure it must leave. */
struct Case {
    // Also becomes the suffix of the generated test's name, so it must be unique in the table and
    // made of letters and digits only.
    const char *name;
    // Returns 0 when the set-up itself fails. The test demands -1, so a broken set-up cannot pass
    // for the expected failure.
    std::function<int(Pair &)> call; /* set-up and the failing call; its result */
    // Null where no fixed text is given; the text is then only compared with the line the sink
    // received.
    const char *text;                /* the last failure's text */
    int code;                        /* its socket code */
    int stream;                      /* where its line went */
};

// Lets GoogleTest print a case by its name instead of dumping the bytes of the structure.
std::ostream &operator<<(std::ostream &os, const Case &c)
{
    return os << c.name;
}

/* What the case left, seen from the thread that ran it. */
struct Seen {
    std::string before; /* kvc_last_error() before the call */
    // The starting values of rc and code are ones no case expects (-1 for rc, 0 or a positive
    // number for code), so a result that was never filled in fails the checks.
    int rc = 0;         /* the call's result */
    Lines lines;        /* its lines */
    std::string text;   /* kvc_last_error() after it */
    int code = -1;      /* kvc_last_error_code() after it */
};

/* Runs the case in a thread of its own, so that it starts with no failure. */
Seen run(const Case &c)
{
    Seen s;
    std::thread t([&] {
        s.before = kvc_last_error();
        Pair p;
        // The sink is set after the Pair is built and cleared before it is destroyed, so s.lines
        // holds only what the case's set-up and call produced. The failure is also read while the
        // Pair still exists, ahead of the destroy calls.
        kvc_set_sink(keep, &s.lines);
        s.rc = c.call(p);
        kvc_set_sink(nullptr, nullptr);
        s.text = kvc_last_error();
        s.code = kvc_last_error_code();
    });
    // The thread writes into s by reference, so s may be returned only after the join.
    t.join();
    return s;
}

/* Connects and lays out a nodal record of 2 nodes with matrices. */
bool nodal_ready(Pair &p)
{
    // Connecting comes first; if it fails, the layout is skipped and the case returns 0.
    return p.connect(&p.nodal.kvc) && kvc_nodal_init(&p.nodal, 0, 2, 0, KVC_ROT_MAT, 0) == 0;
}

// The Winsock numbers are spelled out as literals, so a changed value in the library shows up as a
// mismatch instead of being followed silently.
const int WSAECONNREFUSED_ = 10061;
const int WSAENOTSOCK_ = 10038;
const int WSAECONNRESET_ = 10054;
const int WSAEINVAL_ = 10022;
const int WSAHOST_NOT_FOUND_ = 11001;

const Case cases[] = {
    {"NoHost", [](Pair &p) { return kvc_inet_init(&p.nodal.kvc, nullptr, 1); }, "host must be defined", 0, KVC_STDERR},
    {"NoPort", [](Pair &p) { return kvc_inet_init(&p.nodal.kvc, "127.0.0.1", 0); }, "port must be defined", 0,
     KVC_STDERR},
    /* An empty name is refused by the resolver at once, without a lookup. */
    {"HostNotFound", [](Pair &p) { return kvc_inet_init(&p.nodal.kvc, "", 1); }, "unable to create socket",
     WSAHOST_NOT_FOUND_, KVC_STDERR},
    {"ConnectionRefused", [](Pair &p) { return kvc_inet_init(&p.nodal.kvc, "127.0.0.1", korvo_test::unused_port()); },
     "unable to connect to peer (10061: Connection refused)", WSAECONNREFUSED_, KVC_STDERR},
    {"NoSocketToConnect",
     [](Pair &p) {
         // Has to be set explicitly: the zero-filled record holds handle 0, which is a possible
         // descriptor (standard input).
         p.nodal.kvc.sock = KVC_INVALID_SOCKET;
         return kvc_init(&p.nodal.kvc, nullptr, 0);
     },
     "unable to create socket", 0, KVC_STDERR},
    {"InvalidCommand",
     [](Pair &p) {
         // 3 lies in a gap of the valid codes, which are 2 and 4 to 8.
         p.nodal.kvc.cmd = 3;
         return kvc_check_cmd(&p.nodal.kvc);
     },
     "unknown cmd (3) from peer", 0, KVC_STDERR},
    {"CommandReceiveOnNoSocket",
     [](Pair &p) {
         // Two lines come out here, one for the failed switch to blocking mode and one for the
         // failed receive. The receive's line is the last, so it is the one that must be kept.
         p.nodal.kvc.sock = KVC_INVALID_SOCKET;
         return kvc_get_cmd(&p.nodal.kvc);
     },
     nullptr, WSAENOTSOCK_, KVC_STDERR},
    {"PeerClosedBeforeTheCommand",
     [](Pair &p) {
         if (!p.connect(&p.nodal.kvc))
             return 0;
         // An orderly close makes the receive return 0 bytes, which is no socket error, hence the
         // expected code 0. The text says cmd=0 because the record's command is still zero.
         p.hang_up();
         return kvc_get_cmd(&p.nodal.kvc);
     },
     "recv(cmd=0) failed, expected 1 bytes, received 0 bytes", 0, KVC_STDERR},
    {"CommandSendAfterShutdown",
     [](Pair &p) {
         if (!p.connect(&p.nodal.kvc))
             return 0;
         // Shutting down the sending side makes the very next send fail. Closing the peer instead
         // would not do: a first send can still succeed before the reset arrives.
         shutdown(static_cast<int>(p.nodal.kvc.sock), SHUT_WR);
         p.nodal.kvc.cmd = ES_REGULAR_DATA;
         return kvc_put_cmd(&p.nodal.kvc);
     },
     nullptr, WSAECONNRESET_, KVC_STDERR},
    {"KeepAliveUnconnected", [](Pair &p) { return kvc_keepalive(&p.nodal.kvc, 0, 0, 0); }, "socket is not valid", 0,
     KVC_STDERR},
    {"KeepAliveValueRefused",
     [](Pair &p) { return p.connect(&p.nodal.kvc) ? kvc_keepalive(&p.nodal.kvc, 0, 0, 1000) : 0; },
     "keep-alive setting TCP_KEEPCNT failed (10022: Invalid argument)", WSAEINVAL_, KVC_STDERR},
    {"NodalWithoutNodes", [](Pair &p) { return kvc_nodal_init(&p.nodal, 0, 0, 0, 0, 0); },
     "need at least 1 node or reference node data", 0, KVC_STDERR},
    {"NodalBadOrientation", [](Pair &p) { return kvc_nodal_init(&p.nodal, 0, 2, 0, 0x300, 0); },
     "unknown orientation parametrization 0x300 in flags", 0, KVC_STDERR},
    {"ReferenceNodeWithoutOrientation", [](Pair &p) { return kvc_nodal_init(&p.nodal, 1, 2, 0, 0, 0); },
     "rotation must be defined for reference node", 0, KVC_STDERR},
    {"TooManyNodes", [](Pair &p) { return kvc_nodal_init(&p.nodal, 0, 0xFFFFFFFFU, 0, KVC_ROT_MAT, 1); }, nullptr, 0,
     KVC_STDERR},
    {"ModalWithoutModes", [](Pair &p) { return kvc_modal_init(&p.modal, 0, 0); },
     "need at least 1 mode or reference node data", 0, KVC_STDERR},
    {"TooManyModes", [](Pair &p) { return kvc_modal_init(&p.modal, 0, 0xFFFFFFFFU); }, nullptr, 0, KVC_STDERR},
    {"NegotiationUnconnected",
     [](Pair &p) {
         // The record is laid out but never connected, so the missing connection is what the
         // negotiation must report.
         kvc_nodal_init(&p.nodal, 0, 2, 0, KVC_ROT_MAT, 0);
         return kvc_nodal_negotiate_request(&p.nodal);
     },
     "socket is not valid", 0, KVC_STDERR},
    {"NegotiationRefused",
     [](Pair &p) {
         if (!nodal_ready(p))
             return 0;
         // Sent ahead of the request it answers, since nobody plays the solver while the call
         // runs. The refusal is printed on standard output, yet it counts as a failure like the
         // others.
         p.send({ES_ABORT});
         return kvc_nodal_negotiate_request(&p.nodal);
     },
     "got ABORT from peer", 0, KVC_STDOUT},
    {"NegotiationAnsweredWithData",
     [](Pair &p) {
         if (!nodal_ready(p))
             return 0;
         // A valid command, so it passes the code check, but not an answer to a negotiation.
         p.send({ES_REGULAR_DATA});
         return kvc_nodal_negotiate_request(&p.nodal);
     },
     "unexpected cmd=2 from peer", 0, KVC_STDOUT},
    {"NegotiationRequestSendFails",
     [](Pair &p) {
         if (!nodal_ready(p))
             return 0;
         shutdown(static_cast<int>(p.nodal.kvc.sock), SHUT_WR);
         return kvc_nodal_negotiate_request(&p.nodal);
     },
     "send negotiate request failed (-1)", WSAECONNRESET_, KVC_STDERR},
    {"ResponseWithoutNegotiation",
     [](Pair &p) {
         if (!nodal_ready(p))
             return 0;
         p.send({ES_OK});
         return kvc_nodal_negotiate_response(&p.nodal);
     },
     "unexpected cmd=8 from peer", 0, KVC_STDOUT},
    {"ResponseRequestCut",
     [](Pair &p) {
         if (!nodal_ready(p))
             return 0;
         // Only two of the eight request bytes follow the command before the connection ends.
         p.send({ES_NEGOTIATION, 2, 0});
         p.hang_up();
         return kvc_nodal_negotiate_response(&p.nodal);
     },
     "recv negotiate request failed", 0, KVC_STDERR},
    {"MotionAborted",
     [](Pair &p) {
         if (!nodal_ready(p))
             return 0;
         p.send({ES_ABORT});
         return kvc_nodal_get_motion(&p.nodal);
     },
     "got ABORT from peer", 0, KVC_STDOUT},
    {"MotionBlockCut",
     [](Pair &p) {
         if (!nodal_ready(p))
             return 0;
         // Three bytes are far short of the motion of 2 nodes. The stream ends without a socket
         // error, so the code stays 0.
         p.send({ES_REGULAR_DATA, 1, 2, 3});
         p.hang_up();
         return kvc_nodal_get_motion(&p.nodal);
     },
     nullptr, 0, KVC_STDERR},
    {"ReferenceNodeBlockCut",
     [](Pair &p) {
         // A reference node and no other nodes, so the block that is cut short can only be the
         // reference node's.
         if (!p.connect(&p.nodal.kvc) || kvc_nodal_init(&p.nodal, 1, 0, 0, KVC_ROT_MAT, 0) != 0)
             return 0;
         p.send({ES_REGULAR_DATA, 1});
         p.hang_up();
         return kvc_nodal_get_motion(&p.nodal);
     },
     nullptr, 0, KVC_STDERR},
    {"LoadsCommandFails",
     [](Pair &p) {
         if (!nodal_ready(p))
             return 0;
         shutdown(static_cast<int>(p.nodal.kvc.sock), SHUT_WR);
         return kvc_nodal_put_forces(&p.nodal, 0);
     },
     nullptr, WSAECONNRESET_, KVC_STDERR},
    {"ModalBlockCut",
     [](Pair &p) {
         if (!p.connect(&p.modal.kvc) || kvc_modal_init(&p.modal, 0, 2) != 0)
             return 0;
         // For 2 modes the block is 2 values each of q and qP at 8 bytes, 32 in all. Two bytes
         // arrive after the command, which gives "recv(32) ... failed (2)".
         p.send({ES_REGULAR_DATA, 1, 2});
         p.hang_up();
         return kvc_modal_get_motion(&p.modal);
     },
     "recv(32) q, qP failed (2)", 0, KVC_STDERR},
    {"ModalLoadsCommandFails",
     [](Pair &p) {
         if (!p.connect(&p.modal.kvc) || kvc_modal_init(&p.modal, 0, 2) != 0)
             return 0;
         shutdown(static_cast<int>(p.modal.kvc.sock), SHUT_WR);
         return kvc_modal_put_forces(&p.modal, 1);
     },
     nullptr, WSAECONNRESET_, KVC_STDERR},
};

class LastErrorOfAFailure : public testing::TestWithParam<Case> {};

} // namespace

TEST_P(LastErrorOfAFailure, IsTheLineItPrintedWithItsCode)
{
    const Case &c = GetParam();
    const Seen s = run(c);
    // A thread without a failure gets an empty string, not a null pointer, from which no
    // std::string could be built.
    EXPECT_EQ(s.before, "");
    ASSERT_EQ(s.rc, -1);
    // Must stop the test here, because back() on an empty vector is undefined.
    ASSERT_FALSE(s.lines.empty());
    /* The failure's line is the call's last one. */
    const auto &last = s.lines.back();
    EXPECT_EQ(last.first, c.stream);
    std::string line = last.second;
    // The printed line ends in a newline and the kept text does not, so one newline is dropped
    // before they are compared.
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
    EXPECT_EQ(s.text, line);
    if (c.text != nullptr) {
        EXPECT_EQ(s.text, c.text);
    }
    EXPECT_EQ(s.code, c.code);
}

INSTANTIATE_TEST_SUITE_P(Calls, LastErrorOfAFailure, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

TEST(LastError, StaysThroughLaterSuccessesUntilTheNextFailure)
{
    std::thread t([] {
        Lines lines;
        kvc_set_sink(keep, &lines);
        korvo_test::Listener l;
        kvc_nodal_t rec{};
        EXPECT_EQ(kvc_inet_init(&rec.kvc, "127.0.0.1", korvo_test::unused_port()), -1);
        // Copied, so that the later comparison does not rest on storage the library may write to
        // again.
        const std::string refused = kvc_last_error();
        EXPECT_EQ(refused, "unable to connect to peer (10061: Connection refused)");
        kvc_nodal_destroy(&rec);

        /* A whole successful set-up, and destroy, change nothing. */
        kvc_nodal_t ok{};
        // Nothing accepts this connection; it succeeds because the listener's queue completes it.
        EXPECT_EQ(kvc_inet_init(&ok.kvc, "127.0.0.1", l.port()), 0);
        EXPECT_EQ(kvc_nodal_init(&ok, 0, 1, 0, KVC_ROT_NONE, 0), 0);
        EXPECT_EQ(kvc_nodal_destroy(&ok), 0);
        EXPECT_EQ(kvc_last_error(), refused);
        EXPECT_EQ(kvc_last_error_code(), 10061);

        /* The next failure replaces both. */
        kvc_modal_t m{};
        EXPECT_EQ(kvc_modal_init(&m, 0, 0), -1);
        EXPECT_STREQ(kvc_last_error(), "need at least 1 mode or reference node data");
        // The code is replaced along with the text: a failure without a socket error gives 0 and
        // does not leave the earlier 10061 standing.
        EXPECT_EQ(kvc_last_error_code(), 0);
        kvc_modal_destroy(&m);
        kvc_set_sink(nullptr, nullptr);
    });
    t.join();
}

TEST(LastError, BelongsToItsThread)
{
    std::string mine_before, mine_after, other;
    int other_code = -1;
    std::thread t([&] {
        Lines lines;
        kvc_set_sink(keep, &lines);
        kvc_t kvc{};
        EXPECT_EQ(kvc_keepalive(&kvc, 0, 0, 0), -1);
        mine_before = kvc_last_error();
        // The inner thread fails and ends between the outer thread's two readings, so a shared
        // record would show the inner refusal in mine_after and 10061 as the outer code.
        std::thread u([&] {
            Lines more;
            kvc_set_sink(keep, &more);
            kvc_t k{};
            EXPECT_EQ(kvc_inet_init(&k, "127.0.0.1", korvo_test::unused_port()), -1);
            other = kvc_last_error();
            other_code = kvc_last_error_code();
            kvc_destroy(&k);
            kvc_set_sink(nullptr, nullptr);
        });
        u.join();
        mine_after = kvc_last_error();
        EXPECT_EQ(kvc_last_error_code(), 0);
        kvc_set_sink(nullptr, nullptr);
    });
    t.join();
    EXPECT_EQ(mine_before, "socket is not valid");
    EXPECT_EQ(mine_after, "socket is not valid");
    EXPECT_EQ(other, "unable to connect to peer (10061: Connection refused)");
    EXPECT_EQ(other_code, 10061);
}

TEST(LastError, IsKeptWhenTheLineIsPrintedToo)
{
    std::string text;
    std::thread t([&] {
        // No sink is set in this test, so the line goes to the real standard error. The capture
        // redirects the descriptor of the whole process and therefore also works from this thread.
        testing::internal::CaptureStderr();
        kvc_modal_t m{};
        EXPECT_EQ(kvc_modal_init(&m, 0, 0), -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "need at least 1 mode or reference node data\n");
        text = kvc_last_error();
    });
    t.join();
    EXPECT_EQ(text, "need at least 1 mode or reference node data");
}

TEST(LastError, ANoteOnStandardErrorIsNoFailure)
{
    /* A verbose nodal receive notes its success on standard error. */
    std::string text;
    std::thread t([&] {
        Lines lines;
        kvc_set_sink(keep, &lines);
        Pair p;
        ASSERT_TRUE(nodal_ready(p));
        p.nodal.kvc.verbose = 1;
        // One command byte plus the k_size bytes of motion the layout calls for, all zero, so the
        // receive gets a complete block and succeeds.
        std::vector<unsigned char> block(1 + p.nodal.k_size, 0);
        block[0] = ES_REGULAR_DATA;
        p.send(block);
        EXPECT_EQ(kvc_nodal_get_motion(&p.nodal), 0);
        kvc_set_sink(nullptr, nullptr);
        bool noted = false;
        for (const auto &l : lines)
            noted = noted || (l.first == KVC_STDERR && l.second.find("succeeded") != std::string::npos);
        // Without this check the empty text below would prove nothing, as the receive might have
        // written no note at all.
        EXPECT_TRUE(noted);
        text = kvc_last_error();
    });
    t.join();
    EXPECT_EQ(text, "");
}

TEST(LastError, AnAnswerThatCannotGoOutSetsItThoughTheResponseReturns0)
{
    std::string text;
    int code = -1;
    std::thread t([&] {
        Lines lines;
        kvc_set_sink(keep, &lines);
        Pair p;
        ASSERT_TRUE(nodal_ready(p));
        // The command byte and a complete eight-byte request that agrees with the record, so the
        // answer chosen is ES_OK.
        p.send({ES_NEGOTIATION, 2, 0, 0, 0, 2, 0, 0, 0});
        // Closes the sending direction only: the request can still be read, and just the answer
        // fails.
        shutdown(static_cast<int>(p.nodal.kvc.sock), SHUT_WR);
        // The result tells whether the request was acceptable, so the unsent answer shows only in
        // the last failure.
        EXPECT_EQ(kvc_nodal_negotiate_response(&p.nodal), 0);
        EXPECT_EQ(p.nodal.kvc.cmd, ES_OK);
        kvc_set_sink(nullptr, nullptr);
        text = kvc_last_error();
        code = kvc_last_error_code();
    });
    t.join();
    // rfind from position 0 finds the text only at the very start, so this is a prefix test; the
    // system's wording after it is left open.
    EXPECT_EQ(text.rfind("send(cmd=8) failed (-1), error was ", 0), 0u) << text;
    EXPECT_EQ(code, 10054);
}
