/*
** test_nodes_cli.cpp: netpeer_nodes' command line, run as a user runs it.
**
** Every refusal must print exactly its message and then the usage text on
** standard error and end with status 1; accepted command lines without -H
** end with the usage text alone, after all options were traced.  A raw
** loopback listener stands in for the solver where the outcome shows only
** in what the peer sends (the flag word of the negotiation) or in how it
** connects.
*/
#include "netpeers_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>

using korvo_test::run;
using netpeers_test::nodes_usage;

namespace {

// Checks how netpeer_nodes reads its command line and what coupling it then offers. The fixture
// supplies a temporary folder with an input file, and placeholders in the tables are replaced by
// paths in it just before each run. Parsing cases run the program without a listener and compare
// its streams with fixed text. Where the result shows only on the connection, a listener is
// opened, the peer is started against it, and the test reads the negotiation and refuses it, so
// that no step is ever exchanged.
struct Refusal {
    const char *what;              /* the behaviour, for the failure message */
    std::vector<std::string> args; /* {in} stands for an existing input file */
    std::string message;           /* expected before the usage text */
};

// googletest builds a new fixture for each test, so tests do not share the folder or the files
// that the program writes into it.
class NodesCommandLine : public ::testing::Test {
protected:
    void SetUp() override { korvo_test::write_file(dir.file("in.txt"), "Step 0\n1 2 3 4 5 6\n"); }

    // Works on its own copy of the arguments, so the tables keep their placeholders. An argument
    // is replaced only when it is the placeholder as a whole. The folder "missing" is never
    // created, which makes opening {baddir} fail.
    std::vector<std::string> expand(std::vector<std::string> args)
    {
        for (auto &a : args) {
            if (a == "{in}")
                a = dir.file("in.txt");
            else if (a == "{baddir}")
                a = dir.file("missing/out.txt");
        }
        return args;
    }

    korvo_test::TempDir dir; /* holds the input file */
};

TEST_F(NodesCommandLine, EveryRefusalPrintsItsMessageThenTheUsageText)
{
    // One node's loads: three force values and three moment values.
    const std::string six = "1,2,3,4,5,6";
    // Values are named by f or m, the node number and the axis. With -N 2 the list of six ends at
    // m0z, where a comma must still follow, so m0z is reported. With -n each node has three
    // values, and a seventh value for two nodes is cruft past f1z. -i counts as both -p and -f: a
    // later -p, -N or -n gets the message that belongs to -p, and a second -i is told that -f was
    // given. Cut to 16 bits, port 65536 would become 0 and 70000 would become 4464, so the second
    // needs a real range check.
    const std::vector<Refusal> cases = {
        {"-p before -N", {"-p", six}, "netpeer_nodes: -p requires -N\n"},
        {"comma missing after the 6th of 12 values", {"-N", "2", "-p", six}, "netpeer_nodes: unable to parse m0z\n"},
        {"text after the last value", {"-N", "1", "-p", "1,2,3,4,5,6,7"}, "netpeer_nodes: extra cruft past m0z\n"},
        {"bad value of node 1",
         {"-N", "2", "-p", "1,2,3,4,5,6,7,x,9,10,11,12"},
         "netpeer_nodes: unable to parse f1y\n"},
        {"moment of node 1", {"-N", "2", "-p", "1,2,3,4,5,6,7,8,9,10,y,12"}, "netpeer_nodes: unable to parse m1y\n"},
        {"forces only are named f", {"-N", "1", "-n", "-p", "1,2"}, "netpeer_nodes: unable to parse f0y\n"},
        {"forces only, text after the last",
         {"-N", "2", "-n", "-p", "1,2,3,4,5,6,7"},
         "netpeer_nodes: extra cruft past f1z\n"},
        {"-n after -p", {"-N", "1", "-p", six, "-n"}, "-n must occur before -p\n"},
        {"-N after -p", {"-N", "1", "-p", six, "-N", "2"}, "netpeer_nodes: -N cannot follow -p\n"},
        {"-p twice", {"-N", "1", "-p", six, "-p", six}, "netpeer_nodes: -p already provided\n"},
        {"-p after -i", {"-N", "1", "-i", "{in}", "-p", six}, "netpeer_nodes: -p already provided\n"},
        {"-N after -i", {"-N", "1", "-i", "{in}", "-N", "3"}, "netpeer_nodes: -N cannot follow -p\n"},
        {"-n after -i", {"-N", "1", "-i", "{in}", "-n"}, "-n must occur before -p\n"},
        {"-f after -i", {"-N", "1", "-i", "{in}", "-f", six}, "netpeer_nodes: -i already provided\n"},
        {"-i after -f", {"-N", "1", "-f", six, "-i", "{in}"}, "netpeer_nodes: -i error -f already provided\n"},
        {"-i after -p", {"-N", "1", "-p", six, "-i", "{in}"}, "netpeer_nodes: -i error -p already provided\n"},
        {"-i twice", {"-N", "1", "-i", "{in}", "-i", "{in}"}, "netpeer_nodes: -i error -f already provided\n"},
        {"-i with an empty name", {"-N", "1", "-i", ""}, "netpeer_nodes: -i empty argument\n"},
        {"-i with a missing file",
         {"-N", "1", "-i", "/nonexistent/loads.txt"},
         "netpeer_nodes: -i unable to open input file /nonexistent/loads.txt\n"},
        {"-i before -N", {"-i", "{in}", "-N", "1"}, "netpeer_nodes: -i requires -N\n"},
        {"-f twice", {"-f", six, "-f", six}, "netpeer_nodes: -f already provided\n"},
        {"bad separator after fy", {"-f", "1,2;3,4,5,6"}, "netpeer_nodes: unable to parse fy\n"},
        {"bad value mx", {"-f", "1,2,3,x,5,6"}, "netpeer_nodes: unable to parse mx\n"},
        {"too few values", {"-f", "1,2,3,4,5"}, "netpeer_nodes: unable to parse my\n"},
        {"text after mz", {"-f", "1,2,3,4,5,6,7"}, "netpeer_nodes: extra cruft past mz\n"},
        {"-o with an empty name", {"-o", ""}, "netpeer_nodes: -o empty argument\n"},
        {"-o in a missing folder", {"-o", "{baddir}"}, "unable to open output file {baddir}\n"},
        {"zero nodes", {"-N", "0"}, "netpeer_nodes: invalid node number 0\n"},
        {"nodes not a number", {"-N", "many"}, "netpeer_nodes: invalid node number many\n"},
        {"negative nodes", {"-N", "-3"}, "netpeer_nodes: invalid node number -3\n"},
        {"zero iterations", {"-c", "0"}, "netpeer_nodes: invalid iterations 0\n"},
        {"random with zero bound", {"-c", "random:0"}, "netpeer_nodes: invalid iterations random:0\n"},
        {"random prefix in capitals", {"-c", "RANDOM:-2"}, "netpeer_nodes: invalid iterations RANDOM:-2\n"},
        {"negative sleep", {"-s", "-1"}, "netpeer_nodes: invalid iters -1\n"},
        {"unknown orientation", {"-R", "quaternion"}, "netpeer_nodes: unknown orientation format \"quaternion\"\n"},
        {"local sockets", {"-H", "local://tmp/sock"}, "netpeer_nodes: local sockets are not supported in Windows\n"},
        {"local prefix in capitals",
         {"-H", "LOCAL://x"},
         "netpeer_nodes: local sockets are not supported in Windows\n"},
        {"no colon", {"-H", "inet://127.0.0.1"}, ""},
        {"nothing after the colon", {"-H", "inet://127.0.0.1:"}, ""},
        {"port 0", {"-H", "inet://127.0.0.1:0"}, ""},
        {"negative port", {"-H", "inet://127.0.0.1:-5"}, ""},
        {"letters after the port", {"-H", "inet://127.0.0.1:80ab"}, ""},
        {"port beyond 16 bits", {"-H", "inet://127.0.0.1:65536"}, ""},
        {"port far beyond 16 bits", {"-H", "inet://127.0.0.1:70000"}, ""},
        {"other scheme", {"-H", "tcp://127.0.0.1:80"}, ""},
        {"no -H at all", {"-N", "1", "-r", "-R", "theta"}, ""},
    };
    for (const auto &c : cases) {
        auto r = run("netpeer_nodes", expand(c.args));
        std::string msg = c.message;
        // The expected message holds the same placeholder as the arguments, since the path is
        // known only at run time. The 8 is the length of "{baddir}".
        auto at = msg.find("{baddir}");
        if (at != std::string::npos)
            msg.replace(at, 8, dir.file("missing/out.txt"));
        EXPECT_EQ(r.status, 1) << c.what;
        // Requires the whole stream to match, so a refusal that printed two messages would fail.
        EXPECT_EQ(r.err, msg + nodes_usage) << c.what;
    }
}

// Status 1 and the usage text come from the missing -H here. That no message stands before the
// usage text is what shows the options were accepted.
TEST_F(NodesCommandLine, AcceptedOptionsWithoutHostEndWithTheUsageTextAlone)
{
    // -p needs -N before it, but -f does not depend on the node count and may come first. With -n,
    // three values are a full list for one node. Repeating -R, -o or -a is accepted, and so is a
    // time-out that is not a number.
    const std::vector<std::vector<std::string>> accepted = {
        {"-N", "1", "-n", "-p", "1,2,3"},
        {"-N", "2", "-p", "1,2,3,4,5,6,7,8,9,10,11,12", "-f", "1,2,3,4,5,6"},
        {"-f", "1e3,-2.5,3,4,5,6", "-N", "1", "-p", "1,2,3,4,5,6"},
        {"-R", "MAT"},
        {"-R", "Euler123", "-R", "theta"},
        {"-s", "0"},
        {"-c", "random:5"},
        {"-t", "forever"},
        {"-t", "soon"},
        {"-a", "-l", "-x", "-r", "-a"},
        {"-N", "1", "-i", "{in}"},
        {"-o", "{out}", "-o", "{out2}"},
    };
    // Each command line is copied, because the table is constant and its placeholders have to be
    // replaced.
    for (auto args : accepted) {
        for (auto &a : args) {
            if (a == "{in}")
                a = dir.file("in.txt");
            else if (a == "{out}")
                a = dir.file("out.txt");
            else if (a == "{out2}")
                a = dir.file("out2.txt");
        }
        auto r = run("netpeer_nodes", args);
        EXPECT_EQ(r.status, 1) << args[0] << " " << (args.size() > 1 ? args[1] : "");
        EXPECT_EQ(r.err, nodes_usage) << args[0] << " " << (args.size() > 1 ? args[1] : "");
    }
    /* -o truncates its file even when the run never starts. */
    EXPECT_TRUE(std::ifstream(dir.file("out.txt")).good());
}

// Pins the exact trace, so a change in its wording or order shows up here.
TEST_F(NodesCommandLine, EveryOptionIsTracedInCommandLineOrder)
{
    // Has no -H, so the program stops after parsing and standard output holds nothing but the
    // trace.
    auto r = run("netpeer_nodes", {"-a", "-c", "3", "-c", "random:2", "-l", "-x", "-N", "2", "-n", "-r", "-s", "0",
                                   "-t", "5", "-R", "euler123", "-f", "1,2,3,4,5,6"});
    EXPECT_EQ(r.status, 1);
    // The numbers are the character codes of the option letters, such as 97 for a and 78 for N. A
    // plain count adds its "iterations" line, while the random form adds none.
    EXPECT_EQ(r.out, "opt is 97\nnetpeer_nodes: reading a option\n"
                     "opt is 99\nnetpeer_nodes: reading c option\niterations: 3\n"
                     "opt is 99\nnetpeer_nodes: reading c option\n"
                     "opt is 108\nnetpeer_nodes: reading l option\n"
                     "opt is 120\nnetpeer_nodes: reading x option\n"
                     "opt is 78\nnetpeer_nodes: reading N option\n"
                     "opt is 110\nnetpeer_nodes: reading n option\n"
                     "opt is 114\nnetpeer_nodes: reading r option\n"
                     "opt is 115\nnetpeer_nodes: reading s option\n"
                     "opt is 116\nnetpeer_nodes: reading t option\n"
                     "opt is 82\nnetpeer_nodes: reading R option\n"
                     "opt is 102\nnetpeer_nodes: reading f option\n");
    EXPECT_EQ(r.err, nodes_usage);
}

TEST_F(NodesCommandLine, VerboseSelectionIsTracedAndParsingEndIsReported)
{
    auto r = run("netpeer_nodes", {"-v", "-N", "1"});
    EXPECT_EQ(r.status, 1);
    // The verbose messages end in a line break and a space, so the text that follows them starts
    // with that space.
    EXPECT_EQ(r.out, "opt is 118\nnetpeer_nodes: reading v option\n"
                     "netpeer_nodes: Verbose output option selected\n "
                     "opt is 78\nnetpeer_nodes: reading N option\n");
    // The end of parsing is reported on standard error and the selection of -v on standard output.
    // Without -v this message is absent, as the cases that expect the usage text alone show.
    EXPECT_EQ(r.err, std::string("netpeer_nodes: Finished parsing input\n ") + nodes_usage);
}

TEST_F(NodesCommandLine, UrlParsingIsTracedStepByStep)
{
    /* A valid URL followed by a refused option, so that nothing connects. */
    auto ok = run("netpeer_nodes", {"-H", "INET://localhost:4711", "-N", "0"});
    EXPECT_EQ(ok.status, 1);
    // The scheme is accepted in capitals. The text after it is cut at the colon, so localhost:4711
    // becomes the host localhost and the port text 4711. The trace then goes on to -N, which shows
    // that the URL was accepted.
    EXPECT_EQ(ok.out, "opt is 72\n"
                      "netpeer_nodes: reading H option, optarg: INET://localhost:4711\n"
                      "netpeer_nodes: reading H option, host: localhost:4711\n"
                      "netpeer_nodes: reading H option, host is now: localhost\n"
                      "netpeer_nodes: reading H option, ptr: 4711\n"
                      "netpeer_nodes: reading H option, l: 4711\n"
                      "netpeer_nodes: finished reading H option\n"
                      "opt is 78\nnetpeer_nodes: reading N option\n");

    // The number is read up to the first character that is not a digit: 12ab gives 12, which is
    // traced before the letters left over cause the refusal. The "finished" line is therefore
    // missing.
    auto bad = run("netpeer_nodes", {"-H", "inet://h:12ab"});
    EXPECT_EQ(bad.out, "opt is 72\n"
                       "netpeer_nodes: reading H option, optarg: inet://h:12ab\n"
                       "netpeer_nodes: reading H option, host: h:12ab\n"
                       "netpeer_nodes: reading H option, host is now: h\n"
                       "netpeer_nodes: reading H option, ptr: 12ab\n"
                       "netpeer_nodes: reading H option, l: 12\n");
    EXPECT_EQ(bad.err, nodes_usage);

    // Without a colon there is no port to split off, so the trace stops at the uncut host.
    auto nocolon = run("netpeer_nodes", {"-H", "inet://h"});
    EXPECT_EQ(nocolon.out, "opt is 72\n"
                           "netpeer_nodes: reading H option, optarg: inet://h\n"
                           "netpeer_nodes: reading H option, host: h\n");
}

TEST_F(NodesCommandLine, UnknownOptionsAndMissingArgumentsShowTheUsageText)
{
    for (auto args : std::vector<std::vector<std::string>>{{"-z"}, {"-N"}, {"-N", "1", "-H"}}) {
        auto r = run("netpeer_nodes", args);
        EXPECT_EQ(r.status, 1) << args.back();
        // 63 is the code of the question mark, which getopt returns for an unknown option as well
        // as for a missing argument.
        EXPECT_NE(r.out.find("opt is 63\n"), std::string::npos) << args.back();
        // Without this check a shorter text would make the unsigned subtraction wrap and substr
        // throw. The start of the stream is left out of the comparison because it may hold a line
        // about the bad option.
        ASSERT_GE(r.err.size(), std::strlen(nodes_usage));
        EXPECT_EQ(r.err.substr(r.err.size() - std::strlen(nodes_usage)), nodes_usage) << args.back();
    }
}

/* The flag word the peer negotiates, read from a raw listener that then
** refuses the coupling. */
uint32_t negotiated_flags(const std::vector<std::string> &options, uint32_t *count)
{
    // The listener has to exist before the peer starts, because its port goes into -H.
    korvo_test::Listener l;
    std::vector<std::string> args = {"-H", netpeers_test::url(l.port()), "-s", "0"};
    args.insert(args.end(), options.begin(), options.end());
    korvo_test::Process peer("netpeer_nodes", args);
    netpeers_test::RawSolver solver(l);
    // A function that returns a value cannot use the fatal ASSERT forms. If the negotiation is not
    // read, the flags stay 0, which matches none of the expected words.
    uint32_t flags = 0;
    EXPECT_TRUE(solver.ok());
    EXPECT_TRUE(solver.read_negotiation(&flags, count));
    // The peer waits for an answer to its negotiation. Refusing makes it end with status 1, so the
    // test needs no kinematic data.
    solver.send_cmd(5); /* ES_ABORT */
    EXPECT_EQ(peer.wait(), 1);
    EXPECT_NE(peer.out().find("got ABORT from peer\n"), std::string::npos);
    return flags;
}

TEST_F(NodesCommandLine, OptionsShapeTheNegotiatedCoupling)
{
    struct Shape {
        std::vector<std::string> options; /* after -H and -s 0 */
        uint32_t flags;                   /* expected flag word */
        uint32_t count;                   /* expected node count */
    };
    // The nodal peer sets 0x2 where the modal one sets 0x1. The nodes' orientation is 0x200 by
    // default, 0x100 for theta and 0x400 for euler123; the reference node has its own bits, 0x2000
    // by default and 0x1000 for theta. So -r with -N 2 gives 0x2 + 0x4 + 0x200 + 0x2000 = 0x2206.
    // -r alone still carries the nodes' 0x200 although its count is 0.
    const std::vector<Shape> shapes = {
        {{"-N", "3"}, 0x2 | 0x200, 3},
        {{"-N", "2", "-R", "theta"}, 0x2 | 0x100, 2},
        {{"-N", "1", "-R", "EULER123"}, 0x2 | 0x400, 1},
        {{"-r", "-N", "2"}, 0x2 | 0x4 | 0x200 | 0x2000, 2},
        /* -n moves the orientation to the reference node alone */
        {{"-n", "-r", "-N", "1"}, 0x2 | 0x4 | 0x2000, 1},
        {{"-n", "-r", "-R", "theta", "-N", "1"}, 0x2 | 0x4 | 0x1000, 1},
        {{"-r"}, 0x2 | 0x4 | 0x200 | 0x2000, 0},
        {{"-N", "4", "-a", "-l"}, 0x2 | 0x8 | 0x10 | 0x200, 4},
    };
    for (const auto &s : shapes) {
        // Starts at a value no case expects, so a count that was never filled in cannot pass for
        // the 0 of -r alone.
        uint32_t count = 99;
        EXPECT_EQ(negotiated_flags(s.options, &count), s.flags) << s.options[0] << " " << s.options.size();
        // Has to follow the call above, which fills in the count.
        EXPECT_EQ(count, s.count) << s.options[0] << " " << s.options.size();
    }
}

TEST_F(NodesCommandLine, SetUpTracesAndTheConnectionFailure)
{
    // No listener is opened on this port, so the connection attempt is refused.
    uint16_t port = korvo_test::unused_port();
    /* a time-out that is not a number is 0: a single attempt */
    auto r = run("netpeer_nodes", {"-v", "-t", "soon", "-N", "1", "-H", netpeers_test::url(port)});
    EXPECT_EQ(r.status, 1);
    // Needs -v. The socket trace goes to standard output, while the two failure messages below go
    // to standard error.
    EXPECT_NE(r.out.find("netpeer_nodes: Initialising inet socket (127.0.0.1:" + std::to_string(port) + ")\n "),
              std::string::npos);
    EXPECT_NE(r.err.find("unable to connect to peer (10061: Connection refused)\n"), std::string::npos);
    EXPECT_NE(r.err.find("netpeer_nodes: kvc_inet_init call failed (return value -1)\n "), std::string::npos);
    // A failed connection is not a mistake on the command line, so the usage text must not appear.
    EXPECT_EQ(r.err.find("usage:"), std::string::npos);
}

// The connection is made before the node count is looked at, so the solver side has to accept it
// even though no byte follows.
TEST_F(NodesCommandLine, ACouplingWithoutNodesOrReferenceNodeIsRefusedAfterConnecting)
{
    korvo_test::Listener l;
    korvo_test::Process peer("netpeer_nodes", {"-H", netpeers_test::url(l.port())});
    netpeers_test::RawSolver solver(l);
    EXPECT_TRUE(solver.ok());
    EXPECT_EQ(peer.wait(), 1);
    EXPECT_EQ(solver.rest(), "");
    // Two lines are expected, the reason and then the call that failed, and they appear without
    // -v.
    EXPECT_EQ(peer.err(), "need at least 1 node or reference node data\n"
                          "netpeer_nodes: kvc_nodal_init call failed, exiting\n ");
}

/* Binds a listener on a given loopback port; -1 on failure. */
int listen_on(uint16_t port)
{
    // Built from plain sockets because the port is fixed beforehand: the peer was already given it
    // on its command line.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    // Allows the bind even if earlier connections on this port are still in their closing wait.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(fd, 1) != 0) {
        ::close(fd);
        return -1;
    }
    // The caller owns the descriptor and has to close it.
    return fd;
}

// The counterpart of the single attempt made with a time-out of 0: here the first attempts fail,
// and the peer has to keep trying.
TEST_F(NodesCommandLine, TimeoutForeverKeepsRetryingUntilTheSolverListens)
{
    uint16_t port = korvo_test::unused_port();
    // Started before anything listens on the port, which is the point of the test; the listener
    // follows about 300 ms later.
    korvo_test::Process peer("netpeer_nodes", {"-t", "forever", "-N", "1", "-H", netpeers_test::url(port)});
    /* The peer is refused until this listener exists; it must still come. */
    ::usleep(300000);
    int fd = listen_on(port);
    ASSERT_GE(fd, 0);
    // On Linux the receive time-out also limits accept. If the peer has given up, accept returns
    // -1 after ten seconds and the test fails instead of hanging.
    struct timeval tv = {10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    int c = ::accept(fd, nullptr, nullptr);
    EXPECT_GE(c, 0);
    // The negotiation is nine bytes long: one command byte, which must be 7, and two 32-bit words
    // for the flags and the count.
    char neg[9];
    EXPECT_TRUE(korvo_test::read_exact(c, neg, 9));
    EXPECT_EQ(neg[0], 7);
    unsigned char abort_cmd = 5;
    // The refusal must go out before the wait below, because the peer does not end until its
    // negotiation is answered.
    korvo_test::write_all(c, &abort_cmd, 1);
    EXPECT_EQ(peer.wait(), 1);
    ::close(c);
    ::close(fd);
}

} // namespace
