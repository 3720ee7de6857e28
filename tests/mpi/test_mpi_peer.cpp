/*
** test_mpi_peer.cpp: netpeer_nodes_mpi under mpirun against korvosim.
**
** The measure is the serial peer: with the same options on 1, 2, 3 or 4
** ranks, korvosim must record byte for byte what it records for
** netpeer_nodes (the kinematics it sent included, so both runs saw the same
** exchange), whatever the split of the nodes, ranks without nodes included.
** Failures must end every rank: mpirun itself must come back.
*/
#include "mpi_support.h"
#include "netpeers_support.h"

#include <gtest/gtest.h>

#include <regex>

using mpi_test::count;
using mpi_test::mpirun;
using netpeers_test::Sim;

namespace {

/* One co-simulation's outcome. */
struct Outcome {
    korvo_test::Result peer; /* the peer's (or mpirun's) status and output */
    int sim_status;          /* korvosim's */
    std::string record;      /* what korvosim recorded */
};

/* Runs korvosim (recording what it sent too) and the peer with -H, -s 0 and
** peer_options; np 0 runs the serial netpeer_nodes. */
Outcome co_simulate(int np, const std::vector<std::string> &sim_options, const std::vector<std::string> &peer_options)
{
    std::vector<std::string> so = {"--record-sent", "--timeout", "20"};
    so.insert(so.end(), sim_options.begin(), sim_options.end());
    Sim sim(so);
    EXPECT_NE(sim.port(), 0) << sim.err();
    std::vector<std::string> args = {"-H", sim.url(), "-s", "0"};
    args.insert(args.end(), peer_options.begin(), peer_options.end());
    korvo_test::Result r = np == 0 ? korvo_test::run("netpeer_nodes", args) : mpirun(np, "netpeer_nodes_mpi", args);
    const int st = sim.wait();
    return {r, st, sim.record()};
}

/* A layout: korvosim's options and the peers' own. */
struct Layout {
    const char *name;
    std::vector<std::string> sim;
    std::vector<std::string> peer;
};

class MpiPeerLayout : public ::testing::TestWithParam<Layout> {};

TEST_P(MpiPeerLayout, SolverRecordEqualsTheSerialPeersOnOneToFourRanks)
{
    const Layout &l = GetParam();
    const Outcome serial = co_simulate(0, l.sim, l.peer);
    ASSERT_EQ(serial.peer.status, 0) << serial.peer.err;
    ASSERT_EQ(serial.sim_status, 0);
    ASSERT_NE(serial.record.find("end done"), std::string::npos) << serial.record;
    for (int np = 1; np <= 4; np++) {
        const Outcome par = co_simulate(np, l.sim, l.peer);
        EXPECT_EQ(par.peer.status, 0) << np << " ranks\n" << par.peer.err;
        EXPECT_EQ(par.sim_status, 0) << np << " ranks";
        EXPECT_EQ(par.record, serial.record) << np << " ranks";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, MpiPeerLayout,
    ::testing::Values(
        /* the largest layout with an odd node count: labels pad their array */
        Layout{"LargestOddCount",
               {"--nodes", "5", "--refnode", "--labels", "--accels"},
               {"-N", "5", "-r", "-l", "-a", "-c", "2", "-x"}},
        /* loads from the command line, forces only, the reference node's
        ** -0.0 must stay -0.0 through the sum */
        Layout{"GivenLoadsForcesOnly",
               {"--nodes", "3", "--refnode", "--rot", "none", "--ref-rot", "theta"},
               {"-n", "-r", "-R", "theta", "-N", "3", "-x", "-p", "1,2,3,4.5,-5,6e-300,7,8,9", "-f",
                "1,-0,3,4,5,-6.25"}},
        /* drawn iteration counts and bare GOTO_NEXT_STEP */
        Layout{"RandomIterationsEuler",
               {"--nodes", "7", "--labels", "--rot", "euler123", "--steps", "4"},
               {"-N", "7", "-l", "-R", "euler123", "-c", "random:3"}},
        /* fewer nodes than ranks: ranks without nodes */
        Layout{"FewerNodesThanRanks", {"--nodes", "2", "--refnode"}, {"-N", "2", "-r", "-c", "2", "-x"}},
        /* the reference node alone: no rank has nodes */
        Layout{"ReferenceNodeOnly", {"--nodes", "0", "--refnode", "--rot", "theta"}, {"-r", "-R", "theta", "-x"}}),
    [](const ::testing::TestParamInfo<Layout> &i) { return std::string(i.param.name); });

/* text with every port number of "127.0.0.1:<port>" and "l: <port>" masked,
** and the program names made one. */
std::string comparable(const std::string &text)
{
    std::string s = std::regex_replace(text, std::regex("netpeer_nodes_mpi:"), "netpeer_nodes:");
    s = std::regex_replace(s, std::regex("127\\.0\\.0\\.1:[0-9]+"), "127.0.0.1:PORT");
    s = std::regex_replace(s, std::regex("(ptr|l): [0-9]+"), "$1: PORT");
    return s;
}

TEST(MpiPeer, ListingAndTracesAreTheSerialPeersFromRankZeroAlone)
{
    const std::vector<std::string> sim = {"--nodes", "4", "--refnode", "--steps", "2"};
    const std::vector<std::string> peer = {"-N", "4", "-r", "-v", "-c", "2"};
    const Outcome serial = co_simulate(0, sim, peer);
    const Outcome par = co_simulate(3, sim, peer);
    ASSERT_EQ(par.peer.status, 0) << par.peer.err;
    EXPECT_EQ(comparable(par.peer.out), comparable(serial.peer.out));
    EXPECT_EQ(count(par.peer.out, "node #3:"), 4u); /* every node, every iteration, once */
}

TEST(MpiPeer, SolverClosingMidRunEndsEveryRankInOrder)
{
    const Outcome r = co_simulate(4, {"--nodes", "9", "--refnode", "--close-mid-block", "--fault-step", "1"},
                                  {"-N", "9", "-r", "-x"});
    EXPECT_EQ(r.peer.status, 0) << r.peer.err; /* a failed transfer is an orderly end, as for netpeer_nodes */
    EXPECT_EQ(count(r.peer.err, "recv("), 1u) << r.peer.err;
    EXPECT_NE(r.record.find("end cut"), std::string::npos) << r.record;
    EXPECT_NE(r.record.find("step 0 iter 0"), std::string::npos);
}

TEST(MpiPeer, RefusedNegotiationEndsEveryRankWithStatusOne)
{
    const Outcome r = co_simulate(3, {"--nodes", "4", "--refuse"}, {"-N", "4"});
    EXPECT_EQ(r.peer.status, 1) << r.peer.err;
    EXPECT_EQ(count(r.peer.out, "got ABORT from peer\n"), 1u) << r.peer.out;
    EXPECT_NE(r.record.find("answer ABORT"), std::string::npos) << r.record;
}

TEST(MpiPeer, RefusalsAreShownOnceWithTheMpiPeersUsage)
{
    struct Case {
        std::vector<std::string> args;
        std::string message; /* the line before the usage text */
    };
    const std::vector<Case> cases = {
        {{"-N", "0"}, "netpeer_nodes_mpi: invalid node number 0\n"},
        {{"-N", "1", "-p", "1,2,3"}, "netpeer_nodes_mpi: unable to parse f0z\n"},
        {{"-N", "2", "-o", "out.txt", "-H", "inet://127.0.0.1:9"}, ""}, /* no files for the MPI peer */
        {{"-N", "2"}, ""},                                              /* no -H */
    };
    for (const auto &c : cases) {
        const korvo_test::Result r = mpirun(3, "netpeer_nodes_mpi", c.args);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(count(r.err, "usage: mpirun [-np <ranks>] netpeer_nodes_mpi [options]\n"), 1u) << r.err;
        if (!c.message.empty()) {
            EXPECT_EQ(count(r.err, c.message), 1u) << r.err;
        }
        EXPECT_EQ(r.err.find("-i <filename>"), std::string::npos);
    }
}

TEST(MpiPeer, ConnectionFailureIsReportedOnceAndEndsEveryRank)
{
    const uint16_t port = korvo_test::unused_port();
    const korvo_test::Result r = mpirun(4, "netpeer_nodes_mpi",
                                        {"-H", netpeers_test::url(port), "-N", "3", "-t", "0", "-s", "0"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(count(r.err, "netpeer_nodes_mpi: kvc_inet_init call failed (return value -1)\n"), 1u) << r.err;
    EXPECT_EQ(count(r.err, "unable to connect to peer"), 1u) << r.err;
}

} // namespace
