/*
** test_closed_streams.cpp: every network peer, and korvosim, started with
** a standard stream closed.
**
** A closed standard output or error leaves its descriptor free, and the
** coupling's socket (or a file) would take it: the lines the program prints
** then go into the protocol stream, where the solver reads "Initialising
** Winsock..." as command bytes.  The programs keep the descriptor taken, so
** the run must go exactly as with the stream open.
*/
#include "netpeers_support.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using korvo_test::Process;
using netpeers_test::parse_record;
using netpeers_test::Record;
using netpeers_test::Sim;

namespace {

/* One network peer with options and the korvosim layout that matches. */
struct Peer {
    const char *program;     /* the peer */
    const char *options;     /* its options, besides -H */
    const char *sim;         /* korvosim's layout and steps */
    const char *negotiation; /* what korvosim records of the request */
};

void PrintTo(const Peer &p, std::ostream *os)
{
    *os << p.program;
}

std::vector<std::string> words(const std::string &s)
{
    std::vector<std::string> w;
    size_t i = 0;
    while (i < s.size()) {
        size_t j = s.find(' ', i);
        if (j == std::string::npos)
            j = s.size();
        if (j > i)
            w.push_back(s.substr(i, j - i));
        i = j + 1;
    }
    return w;
}

class ClosedStdout : public ::testing::TestWithParam<Peer> {};

TEST_P(ClosedStdout, TheRunGoesAsWithTheStreamOpen)
{
    const Peer &p = GetParam();
    Sim sim(words(p.sim));
    ASSERT_NE(sim.port(), 0) << sim.err();
    std::vector<std::string> args = words(p.options);
    args.insert(args.end(), {"-H", sim.url()});
    const korvo_test::Result r = korvo_test::run(p.program, args, "", "", 30, korvo_test::closed_stdout);
    const int sim_status = sim.wait();
    const Record rec = parse_record(sim.record());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(sim_status, 0) << sim.err();
    EXPECT_EQ(rec.negotiation, p.negotiation);
    EXPECT_EQ(rec.exchanges.size(), 4u);
    EXPECT_EQ(rec.end, "done") << "the solver read something else than the peer's commands";
}

INSTANTIATE_TEST_SUITE_P(
    NetworkPeers, ClosedStdout,
    ::testing::Values(
        Peer{"netpeer_nodes", "-s 0 -N 2 -c 2", "--nodes 2 --steps 2", "flags 0x202 count 2 answer OK"},
        Peer{"netpeer_nodes_obj", "-s 0 -N 2 -c 2", "--nodes 2 --steps 2", "flags 0x202 count 2 answer OK"},
        Peer{"netpeer_nodes_ftn", "-s 0 -N 2 -c 2", "--nodes 2 --steps 2", "flags 0x202 count 2 answer OK"},
        Peer{"netpeer_nodes_ftn_obj", "-s 0 -N 2 -c 2", "--nodes 2 --steps 2", "flags 0x202 count 2 answer OK"},
        Peer{"netpeer_modes", "-s 0 -M 2 -c 2", "--modes 2 --steps 2", "flags 0x1 count 2 answer OK"}),
    [](const ::testing::TestParamInfo<Peer> &i) { return std::string(i.param.program); });

TEST(ClosedStderr, AnErrorMessageStaysOutOfTheOutputFile)
{
    /* The output file is the first file the peer opens, and the error in the
    ** input file comes after the first kinematics were written to it. */
    korvo_test::TempDir dir;
    korvo_test::write_file(dir.file("loads.txt"), "Step 0\n1 2 x\n");
    Sim sim({"--nodes", "1", "--steps", "2"});
    ASSERT_NE(sim.port(), 0) << sim.err();
    const korvo_test::Result r = korvo_test::run("netpeer_nodes",
                                                 {"-s", "0", "-N", "1", "-o", dir.file("out.txt"), "-i",
                                                  dir.file("loads.txt"), "-H", sim.url()},
                                                 "", "", 30, korvo_test::closed_stderr);
    sim.wait();
    EXPECT_EQ(r.status, 1);
    const std::string out = korvo_test::read_file(dir.file("out.txt"));
    EXPECT_EQ(out.rfind("STEP 0 ITERATION 0", 0), 0u) << out;
    EXPECT_EQ(out.find("Error"), std::string::npos) << out;
    EXPECT_EQ(parse_record(sim.record()).end, "peer-closed");
}

TEST(ClosedStderr, KorvosimKeepsItsMessagesOutOfTheRecord)
{
    /* The record file is the first thing korvosim opens, and a refused
    ** negotiation is explained on standard error. */
    korvo_test::TempDir dir;
    Process sim("korvosim",
                {"tcp", "--port", "0", "--timeout", "20", "--record", dir.file("record.txt"), "--nodes", "1"}, "", "",
                korvo_test::closed_stderr);
    const std::string first = sim.first_line(10);
    const size_t colon = first.rfind(':');
    ASSERT_NE(colon, std::string::npos) << first;
    const uint16_t port = static_cast<uint16_t>(std::stoul(first.substr(colon + 1)));
    const korvo_test::Result r = korvo_test::run("netpeer_nodes",
                                                 {"-s", "0", "-N", "2", "-H", netpeers_test::url(port)});
    EXPECT_EQ(r.status, 1) << "the solver refuses two nodes";
    EXPECT_EQ(sim.wait(), 1);
    const std::string record = korvo_test::read_file(dir.file("record.txt"));
    EXPECT_EQ(record, "negotiation flags 0x202 count 2 answer ABORT\ndt 0.05\nend refused\n");
}

} // namespace
