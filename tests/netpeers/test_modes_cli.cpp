/*
** test_modes_cli.cpp: netpeer_modes' command line, run as a user runs it.
**
** Refusals print exactly their message and then the usage text on standard
** error and end with status 1; the program traces nothing while parsing.
*/
#include "netpeers_support.h"

#include <gtest/gtest.h>

using korvo_test::run;
using netpeers_test::modes_usage;

namespace {

// Runs netpeer_modes with chosen argument lists and compares its exit status and both output
// streams with fixed text. The refusal tables need no solver, because the program ends before it
// connects. Cases that must get past parsing open a loopback listener first, start the peer with
// that port in -H, and let RawSolver accept the connection and answer the negotiation. Streams
// compared in full are read after the peer has ended, so they are complete.
struct Refusal {
    const char *what;              /* the behaviour, for the failure message */
    std::vector<std::string> args; /* the command line */
    std::string message;           /* expected before the usage text */
};

// Each case is a separate process, so one refusal cannot influence the next. An empty message
// means that the usage text must stand alone on standard error.
TEST(ModesCommandLine, EveryRefusalPrintsItsMessageThenTheUsageText)
{
    // The message names the last value that was read or the one that failed. With -M 3 and "1,2",
    // p[1] is read and a comma is expected after it, hence "past p[1]"; with "1,x,3" the value
    // p[1] itself fails. Port 65537 would become 1 if cut to 16 bits, so this case fails unless
    // the range is checked on the full number.
    const std::vector<Refusal> cases = {
        {"comma missing after p[1]", {"-M", "3", "-p", "1,2"}, "netpeer_modes: unable to parse past p[1]\n"},
        {"text after the last value", {"-M", "3", "-p", "1,2,3,4"}, "netpeer_modes: extra cruft past p[2]\n"},
        {"bad value", {"-M", "3", "-p", "1,x,3"}, "netpeer_modes: unable to parse p[1]\n"},
        {"empty list", {"-M", "1", "-p", ""}, "netpeer_modes: unable to parse p[0]\n"},
        {"-p before -M", {"-p", "1,2,3"}, "netpeer_modes: -p requires -M\n"},
        {"-M after -p", {"-M", "3", "-p", "1,2,3", "-M", "3"}, "netpeer_modes: -M cannot follow -p\n"},
        {"-p twice", {"-M", "1", "-p", "1", "-p", "2"}, "netpeer_modes: -p already provided\n"},
        {"zero modes", {"-M", "0"}, "netpeer_modes: invalid mode number 0\n"},
        {"modes not a number", {"-M", "some"}, "netpeer_modes: invalid mode number some\n"},
        {"-f twice", {"-f", "1,2,3,4,5,6", "-f", "1,2,3,4,5,6"}, "netpeer_modes: -f already provided\n"},
        {"bad separator after f[1]", {"-f", "1,2;3,4,5,6"}, "netpeer_modes: unable to parse past f[1]\n"},
        {"bad first value", {"-f", "x,2,3,4,5,6"}, "netpeer_modes: unable to parse f[0]\n"},
        {"text after f[5]", {"-f", "1,2,3,4,5,6,7"}, "netpeer_modes: extra cruft past f[5]\n"},
        {"zero iterations", {"-c", "0"}, "netpeer_modes: invalid iterations 0\n"},
        {"random with zero bound", {"-c", "Random:0"}, "netpeer_modes: invalid iterations Random:0\n"},
        {"negative sleep", {"-s", "-2"}, "netpeer_modes: invalid iters -2\n"},
        {"local sockets", {"-H", "local://x"}, "netpeer_modes: local sockets are not supported in Windows\n"},
        {"no colon", {"-H", "inet://127.0.0.1"}, ""},
        {"nothing after the colon", {"-H", "inet://127.0.0.1:"}, ""},
        {"port 0", {"-H", "inet://127.0.0.1:0"}, ""},
        {"letters after the port", {"-H", "inet://127.0.0.1:9x"}, ""},
        {"port beyond 16 bits", {"-H", "inet://127.0.0.1:65537"}, ""},
        {"other scheme", {"-H", "udp://127.0.0.1:80"}, ""},
        {"no -H at all", {"-M", "2", "-r", "-p", "1,2", "-f", "1,2,3,4,5,6", "-s", "0"}, ""},
    };
    for (const auto &c : cases) {
        auto r = run("netpeer_modes", c.args);
        EXPECT_EQ(r.status, 1) << c.what;
        // Equality rather than a search, so an additional line on standard error fails the case
        // too.
        EXPECT_EQ(r.err, c.message + modes_usage) << c.what;
        // Looks at the first argument only. A new case that has a plain -c further along its
        // command line would still be required to print nothing.
        if (c.args[0] != "-c") { /* a plain count is printed before it is checked */
            EXPECT_EQ(r.out, "") << c.what;
        }
    }
}

// Neither command line has -H, so both end in the usage text and only standard output tells them
// apart. The second also shows that -v and -x leave no trace while parsing.
TEST(ModesCommandLine, PlainIterationCountIsPrintedAndRandomBoundIsNot)
{
    auto plain = run("netpeer_modes", {"-c", "4"});
    EXPECT_EQ(plain.out, "iterations: 4\n");
    EXPECT_EQ(plain.err, modes_usage);
    auto random = run("netpeer_modes", {"-c", "random:4", "-v", "-x"});
    EXPECT_EQ(random.out, "");
    EXPECT_EQ(random.err, modes_usage);
}

TEST(ModesCommandLine, OptionsOfTheNodalPeerAreUnknownHere)
{
    // The last entry is a known option without its argument, which ends the same way as an unknown
    // one.
    for (auto args : std::vector<std::vector<std::string>>{{"-N", "2"}, {"-t", "5"}, {"-R", "mat"}, {"-M"}}) {
        auto r = run("netpeer_modes", args);
        EXPECT_EQ(r.status, 1) << args[0];
        // Guards the subtraction below: with a shorter text the unsigned difference would wrap and
        // substr would throw.
        ASSERT_GE(r.err.size(), std::strlen(modes_usage));
        // Only the tail is compared, because a line about the bad option may come before the usage
        // text.
        EXPECT_EQ(r.err.substr(r.err.size() - std::strlen(modes_usage)), modes_usage) << args[0];
    }
}

// The check for modes or a reference node comes after the connection is made, so a listener is
// needed even though nothing is negotiated.
TEST(ModesCommandLine, ACouplingWithoutModesOrReferenceNodeIsRefusedAfterConnecting)
{
    korvo_test::Listener l;
    korvo_test::Process peer("netpeer_modes", {"-H", netpeers_test::url(l.port())});
    netpeers_test::RawSolver solver(l);
    EXPECT_TRUE(solver.ok());
    EXPECT_EQ(peer.wait(), 1);
    // The peer has already ended here, so an empty rest means that it closed the connection
    // without sending any of the negotiation.
    EXPECT_EQ(solver.rest(), "");
    EXPECT_EQ(peer.err(), "need at least 1 mode or reference node data\n");
}

TEST(ModesCommandLine, ModesAndReferenceNodeShapeTheNegotiatedCoupling)
{
    struct Shape {
        std::vector<std::string> options; /* after -H */
        uint32_t flags;                   /* expected flag word */
        uint32_t count;                   /* expected mode count */
    };
    // -M alone gives flag 0x1, and -r adds 0x4 and 0x2000, which makes 0x2005. The reference node
    // is not part of the count: -r without -M negotiates 0.
    for (const Shape &s : std::vector<Shape>{{{"-M", "4"}, 0x1, 4},
                                             {{"-r", "-M", "2"}, 0x1 | 0x4 | 0x2000, 2},
                                             {{"-r"}, 0x1 | 0x4 | 0x2000, 0}}) {
        korvo_test::Listener l;
        std::vector<std::string> args = {"-H", netpeers_test::url(l.port())};
        args.insert(args.end(), s.options.begin(), s.options.end());
        korvo_test::Process peer("netpeer_modes", args);
        netpeers_test::RawSolver solver(l);
        // The count starts at 99, a value no case expects, so the 0 expected for -r alone has to
        // come from the peer.
        uint32_t flags = 0, count = 99;
        ASSERT_TRUE(solver.read_negotiation(&flags, &count));
        EXPECT_EQ(flags, s.flags);
        EXPECT_EQ(count, s.count);
        solver.send_cmd(5); /* ES_ABORT: the solver refuses */
        EXPECT_EQ(peer.wait(), 1);
        EXPECT_NE(peer.out().find("got ABORT from peer\n"), std::string::npos);
    }
}

// Covers two exits that lie after the loads were parsed: a connection that is refused, and a
// negotiation that the solver turns down.
TEST(ModesCommandLine, ASetUpFailureAfterModalLoadsEndsWithStatus1AndReleasesThem)
{
    /* In the sanitizer build a load array left behind is reported as a leak
    ** and changes the exit status. */
    auto refused = run("netpeer_modes", {"-M", "2", "-p", "1,2", "-H", netpeers_test::url(korvo_test::unused_port())});
    EXPECT_EQ(refused.status, 1) << refused.err;
    EXPECT_NE(refused.err.find("unable to connect to peer (10061: Connection refused)"), std::string::npos)
        << refused.err;

    korvo_test::Listener l;
    korvo_test::Process peer("netpeer_modes", {"-M", "2", "-p", "1,2", "-H", netpeers_test::url(l.port())});
    netpeers_test::RawSolver solver(l);
    uint32_t flags = 0, count = 0;
    ASSERT_TRUE(solver.read_negotiation(&flags, &count));
    solver.send_cmd(5); /* ES_ABORT: the solver refuses */
    EXPECT_EQ(peer.wait(), 1) << peer.err();
    // Status 1 is expected here anyway, so the report text is searched for as well.
    EXPECT_EQ(peer.err().find("LeakSanitizer"), std::string::npos) << peer.err();
}

} // namespace
