/*
** test_netpeer_nodes_obj.cpp: netpeer_nodes_obj end to end against
** korvosim.
**
** The object variant must send the solver exactly what netpeer_nodes sends
** for the same options, show the same kinematics (its output file differs
** only in the reference node's matrix line), trace nothing while it reads
** its options, lay out the coupling before it connects, and hand -t, -v and
** -x to the coupling object.
*/
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "case_name.h"
#include "objpeers_support.h"
#include "process.h"

using namespace objpeers_test;

namespace {

/* Peer options and the korvosim layout that matches them. */
struct SameLoads {
    const char *peer; /* options of both peers (before -H) */
    const char *sim;  /* korvosim's layout and steps */
};

class ObjPeerSameLoads : public ::testing::TestWithParam<SameLoads> {};

// gtest finds this overload by argument-dependent lookup. Without it a failing case would be shown
// as the raw bytes of two pointers, which say nothing about the options.
void PrintTo(const SameLoads &c, std::ostream *os)
{
    *os << '"' << c.peer << '"';
}

// Each peer gets its own korvosim run with the same layout, and the two solver records are
// compared as whole texts, so a difference in command, order or value fails the case.
TEST_P(ObjPeerSameLoads, SendsWhatThePlainPeerSends)
{
    const SameLoads &c = GetParam();
    const std::vector<std::string> peer = split(std::string("-s 0 ") + c.peer);
    const std::vector<std::string> sim = split(c.sim);
    const PairRun plain = run_pair("netpeer_nodes", peer, sim);
    const PairRun obj = run_pair("netpeer_nodes_obj", peer, sim);
    ASSERT_EQ(plain.peer.status, 0) << plain.peer.err;
    ASSERT_EQ(obj.peer.status, 0) << obj.peer.err;
    EXPECT_EQ(plain.sim_status, 0);
    EXPECT_EQ(obj.sim_status, 0);
    // Two empty or cut-short records would compare equal too. The plain record must therefore show
    // that the run reached its end and carried loads; "_f 0 " matches both the ref_f and the
    // node_f lines, which the last case needs because it has no nodes.
    EXPECT_NE(plain.record.find("end done"), std::string::npos) << plain.record;
    EXPECT_NE(plain.record.find("_f 0 "), std::string::npos) << "loads were sent\n" << plain.record;
    EXPECT_EQ(obj.record, plain.record);
}

// The two strings of a row must describe the same layout, or the negotiation fails. With -n the
// nodes have no rotation, so -R theta moves from --rot to --ref-rot. Test names are built from the
// peer options alone and gtest wants them unique, so no two rows may share a peer string.
INSTANTIATE_TEST_SUITE_P(
    Options, ObjPeerSameLoads,
    ::testing::Values(SameLoads{"-N 2 -c 2", "--nodes 2 --steps 2"},
                      SameLoads{"-r -N 3 -R theta -c 3 -x", "--nodes 3 --refnode --rot theta --steps 2"},
                      SameLoads{"-r -R euler123 -N 1 -f 1,2,3,4,5,6 -p 7,8,9,10,11,12 -c 2",
                                "--nodes 1 --refnode --rot euler123 --steps 2"},
                      SameLoads{"-n -r -R theta -N 2 -p 1,2,3,4,5,6 -c 2",
                                "--nodes 2 --refnode --rot none --ref-rot theta --steps 2"},
                      SameLoads{"-l -a -N 2 -c 2 -x", "--nodes 2 --labels --accels --steps 2"},
                      SameLoads{"-r -c random:3", "--nodes 0 --refnode --steps 3"}),
    [](const ::testing::TestParamInfo<SameLoads> &i) { return korvo_test::case_name(i.param.peer); });

TEST(ObjPeer, InputFileFeedsTheSameLoads)
{
    korvo_test::TempDir dir;
    const std::string in = dir.file("loads.txt");
    // A block has a REF line and then one line per node, here one. The first three values of a
    // line are the force: REF 6 5 4 3 2 1 reaches the solver as ref_f 0 6 5 4.
    korvo_test::write_file(in, "Step 0\nREF 1 2 3 4 5 6\n10 11 12 13 14 15\n"
                               "Step 1\nREF 6 5 4 3 2 1\n20 21 22 23 24 25\n");
    const std::vector<std::string> peer = {"-s", "0", "-r", "-N", "1", "-i", in, "-c", "2"};
    // Three steps against two blocks make the last step run past the end of the input file.
    const std::vector<std::string> sim = split("--nodes 1 --refnode --steps 3");
    const PairRun plain = run_pair("netpeer_nodes", peer, sim);
    const PairRun obj = run_pair("netpeer_nodes_obj", peer, sim);
    ASSERT_EQ(obj.peer.status, 0) << obj.peer.err;
    EXPECT_EQ(obj.record, plain.record);
    /* Step 2 has no block: the values of step 1 stay in force. */
    EXPECT_NE(obj.record.find("step 2 iter 0 cmd REGULAR_DATA\nref_f 0 6 5 4"), std::string::npos) << obj.record;
}

TEST(ObjPeer, OutputFileSeparatesTheMatrixRowsByOneBlank)
{
    korvo_test::TempDir dir;
    const std::string sim = "--nodes 2 --refnode --labels --steps 2";
    const PairRun plain = run_pair("netpeer_nodes", {"-s", "0", "-l", "-r", "-N", "2", "-o", dir.file("plain.txt")},
                                   split(sim));
    const PairRun obj = run_pair("netpeer_nodes_obj", {"-s", "0", "-l", "-r", "-N", "2", "-o", dir.file("obj.txt")},
                                 split(sim));
    ASSERT_EQ(plain.peer.status, 0) << plain.peer.err;
    ASSERT_EQ(obj.peer.status, 0) << obj.peer.err;
    /* Text files: a Windows build ends their lines in CR LF. */
    auto text = [](const std::string &path) {
        const std::string raw = korvo_test::read_file(path);
        return korvo_test::windows_build() ? korvo_test::fold_crlf(raw) : raw;
    };
    const std::vector<std::string> p = lines(text(dir.file("plain.txt")));
    const std::vector<std::string> o = lines(text(dir.file("obj.txt")));
    // The loop below indexes both files with one counter, so a different line count has to stop
    // the test here.
    ASSERT_EQ(o.size(), p.size());
    ASSERT_FALSE(o.empty());
    int matrices = 0;
    for (size_t i = 0; i < o.size(); i++) {
        if (p[i].rfind("R ", 0) == 0) {
            matrices++;
            /* "R ", then three rows of three 16-character fields; the
            ** plain peer joins the rows with two blanks, this one with one. */
            ASSERT_EQ(p[i].size(), 2u + 3 * 50 + 2 * 2);
            // A row is 3 * 16 characters plus 2 blanks between its fields, 50 in all. In the plain
            // line the rows start at 2, 2 + 50 + 2 = 54 and 54 + 50 + 2 = 106, and the line ends
            // at 156; the object peer's line is two shorter, 154.
            const std::string expected = "R " + p[i].substr(2, 50) + " " + p[i].substr(54, 50) + " " +
                                         p[i].substr(106, 50);
            // The length check alone would not show that the characters between the rows are
            // blanks; rebuilding the plain line does.
            EXPECT_EQ(p[i], "R " + p[i].substr(2, 50) + "  " + p[i].substr(54, 50) + "  " + p[i].substr(106, 50));
            EXPECT_EQ(o[i], expected);
        } else {
            EXPECT_EQ(o[i], p[i]) << "line " << i;
        }
    }
    // The count proves that the matrix branch was taken at all; without it, files lacking "R "
    // lines would pass as merely equal.
    EXPECT_EQ(matrices, 2 * 1) << "one matrix line per iteration";
    EXPECT_EQ(o[0], "STEP 0 ITERATION 0");
    EXPECT_EQ(o[1], "REF (500)");
}

TEST(ObjPeer, NodesWithoutMomentsShowTheReferenceNodeAngles)
{
    korvo_test::TempDir dir;
    const PairRun obj = run_pair("netpeer_nodes_obj",
                                 {"-s", "0", "-n", "-r", "-R", "theta", "-N", "1", "-o", dir.file("out.txt")},
                                 split("--nodes 1 --refnode --rot none --ref-rot theta --steps 1"));
    ASSERT_EQ(obj.peer.status, 0) << obj.peer.err;
    const std::string out = korvo_test::read_file(dir.file("out.txt"));
    // One step with one node makes each expected line appear exactly once. The angles given by -R
    // can only belong to the reference node here, since -n leaves the node with a position but no
    // rotation.
    EXPECT_EQ(lines_with(out, "T ").size(), 1u) << out;
    EXPECT_EQ(lines_with(out, "ROT").size(), 0u) << out;
    EXPECT_EQ(lines_with(out, "W ").size(), 0u) << out;
    EXPECT_EQ(lines_with(out, "POS 1").size(), 1u) << out;
}

TEST(ObjPeer, ReadsItsOptionsWithoutTraces)
{
    // -v is on deliberately: even a verbose run must stay silent while the options are parsed.
    const PairRun obj = run_pair("netpeer_nodes_obj", split("-s 0 -N 1 -c 3 -v -x"), split("--nodes 1 --steps 1"));
    ASSERT_EQ(obj.peer.status, 0) << obj.peer.err;
    EXPECT_EQ(obj.peer.out.find("opt is"), std::string::npos);
    EXPECT_EQ(obj.peer.out.find("reading"), std::string::npos);
    EXPECT_EQ(obj.peer.out.find("Verbose output option selected"), std::string::npos);
    EXPECT_EQ(obj.peer.err.find("Finished parsing input"), std::string::npos);
    EXPECT_EQ(obj.peer.out.find("Initialising inet socket"), std::string::npos);
    // This positive check shows that the output was captured and -c was read; the searches above
    // would also succeed on empty output.
    EXPECT_NE(obj.peer.out.find("iterations: 3\n"), std::string::npos);
}

TEST(ObjPeer, VerboseReachesTheObjectAndListsTheKinematics)
{
    const PairRun obj = run_pair("netpeer_nodes_obj", split("-s 0 -r -N 2 -R euler123 -v"),
                                 split("--nodes 2 --refnode --rot euler123 --steps 1"));
    const PairRun plain = run_pair("netpeer_nodes", split("-s 0 -r -N 2 -R euler123 -v"),
                                   split("--nodes 2 --refnode --rot euler123 --steps 1"));
    ASSERT_EQ(obj.peer.status, 0) << obj.peer.err;
    /* The listing and the library's traces, as the plain peer shows them. */
    EXPECT_NE(obj.peer.out.find("cmd from peer: 2 (REGULAR_DATA)"), std::string::npos) << obj.peer.out;
    // Two nodes in a single iteration give two listing lines.
    EXPECT_EQ(lines_with(obj.peer.out, "node #").size(), 2u) << obj.peer.out;
    // The leading blanks in the last two entries belong to the node lines and tell " euler123= "
    // apart from the reference node's "euler123={".
    for (const char *prefix : {"reference node:", "x={", "euler123={", "v={", "w={", " euler123= ", "    xp= "}) {
        EXPECT_EQ(lines_with(obj.peer.out, prefix), lines_with(plain.peer.out, prefix)) << prefix;
        // Two empty lists are equal, so the comparison above counts only if the prefix was found.
        EXPECT_FALSE(lines_with(obj.peer.out, prefix).empty()) << prefix;
    }
}

TEST(ObjPeer, TimeoutReachesTheObject)
{
    /* korvosim binds at once but listens only after a second: the peer's
    ** first attempts are refused and -t 10 lets it retry. */
    const PairRun waited = run_pair("netpeer_nodes_obj", split("-s 0 -N 1 -t 10"),
                                    split("--nodes 1 --steps 1 --listen-delay 1"));
    EXPECT_EQ(waited.peer.status, 0) << waited.peer.err;
    EXPECT_NE(waited.record.find("end done"), std::string::npos) << waited.record;
}

TEST(ObjPeer, WithoutTimeoutASingleAttemptFails)
{
    // Five seconds of delay keep the port refusing long after the peer's only attempt. The solver
    // is started directly because no coupling ever comes about.
    Sim sim(split("--nodes 1 --steps 1 --listen-delay 5"));
    ASSERT_TRUE(sim.ok());
    const korvo_test::Result r = korvo_test::run("netpeer_nodes_obj", {"-s", "0", "-N", "1", "-H", sim.url()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("unable to connect to peer (10061: Connection refused)"), std::string::npos) << r.err;
}

TEST(ObjPeerSetUp, LayoutIsCheckedBeforeTheHost)
{
    /* No nodes and no reference node: the layout's refusal, not the bare
    ** usage text, and no connection attempt. */
    korvo_test::Result r = korvo_test::run("netpeer_nodes_obj", {"-s", "0"});
    EXPECT_EQ(r.status, 1);
    // Position 0 is required, so nothing may be printed ahead of the layout's refusal, and the
    // order of the three lines is fixed as well.
    EXPECT_EQ(r.err.find("need at least 1 node or reference node data\n"
                         "netpeer_nodes: KVCNodal::Initialize() failed\n"
                         "usage: dorudodevi [options]\n"),
              0u)
        << r.err;
    EXPECT_EQ(r.out.find("Initialising Winsock"), std::string::npos);

    /* A valid layout without -H: the usage text alone. */
    r = korvo_test::run("netpeer_nodes_obj", {"-N", "2"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.find("usage: dorudodevi [options]\n"), 0u) << r.err;
    EXPECT_EQ(r.out, "");
}

TEST(ObjPeerSetUp, RefusesBadOptionsLikeThePlainPeer)
{
    // Each entry breaks one rule. For example, a node with moments takes six values, so -N 2 needs
    // twelve and six are refused, while seven are too many for -N 1.
    const char *cases[] = {"-p 1,2,3,4,5,6", "-N 2 -p 1,2,3,4,5,6",    "-N 1 -p 1,2,3,4,5,6,7",
                           "-f 1,2;3,4,5,6", "-R quaternion",          "-c 0",
                           "-s -1",          "-H inet://127.0.0.1",    "-H local://x",
                           "-N 0",           "-N 1 -p 1,2,3,4,5,6 -n", "-N 1 -i /nonexistent/loads.txt"};
    for (const char *c : cases) {
        SCOPED_TRACE(c);
        const korvo_test::Result plain = korvo_test::run("netpeer_nodes", split(c));
        const korvo_test::Result obj = korvo_test::run("netpeer_nodes_obj", split(c));
        EXPECT_EQ(obj.status, 1);
        // The whole error text is compared, so a message changed in one peer must be changed in
        // the other too.
        EXPECT_EQ(obj.err, plain.err);
        EXPECT_EQ(obj.out.find("opt is"), std::string::npos);
    }
}

TEST(ObjPeer, SolverRefusingTheNegotiationEndsWithStatusOne)
{
    // The peer announces two nodes to a solver laid out for three, which answers the negotiation
    // with an abort.
    const PairRun r = run_pair("netpeer_nodes_obj", split("-s 0 -N 2"), split("--nodes 3 --steps 1"));
    EXPECT_EQ(r.peer.status, 1);
    EXPECT_NE(r.peer.out.find("got ABORT from peer"), std::string::npos) << r.peer.out;
}

} // namespace
