/*
** test_flagpeer_run.cpp: whole flag-file runs of the peers against
** korvosim, which plays the solver's side of the handshake.  What the
** solver received is checked pair by pair from korvosim's record, the
** order in which the peer serves its pairs from the peer's reports, and the
** end of the run from the flag files.
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "fp_support.h"

using fp::run;
using korvo_test::Process;
using korvo_test::TempDir;

namespace {

const std::vector<std::string> rigid_pair = {"-r", "flag=r.flag", "-r", "data=r.dat"};
const std::vector<std::string> modal_pair = {"-m", "flag=m.flag", "-m", "data=m.dat"};
const std::vector<std::string> nodal_pair = {"-x", "flag=n.flag", "-x", "data=n.dat"};

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

/* A value as the solver reads it back from a "%e" data file and records it
** (the shortest text that reads back exactly). */
std::string g17(double v)
{
    char e[64], g[64];
    std::snprintf(e, sizeof e, "%e", v);
    return std::string(g, std::to_chars(g, g + sizeof g, std::strtod(e, nullptr)).ptr);
}

/* The flag values the peer hands over: per step, n - 1 times 2, then 4. */
std::vector<std::pair<int, int>> plan(const std::vector<int> &iters_per_step)
{
    std::vector<std::pair<int, int>> p;
    for (size_t s = 0; s < iters_per_step.size(); ++s)
        for (int i = 0; i < iters_per_step[s]; ++i)
            p.push_back({static_cast<int>(s), i});
    return p;
}

std::string step_line(int s, int i, int n)
{
    return "step " + std::to_string(s) + " iter " + std::to_string(i) + " cmd " + (i == n - 1 ? "4" : "2") + "\n";
}

std::string rigid_blocks(const std::vector<int> &iters)
{
    std::string r;
    for (auto [s, i] : plan(iters))
        r += step_line(s, i, iters[s]) + "ref_f 0 " + g17(0.1) + " " + g17(0.2) + " " + g17(0.3) + "\nref_m 0 " +
             g17(0.4) + " " + g17(0.5) + " " + g17(0.6) + "\n";
    return r;
}

std::string modal_blocks(const std::vector<int> &iters, int modes)
{
    std::string r;
    for (auto [s, i] : plan(iters)) {
        r += step_line(s, i, iters[s]);
        for (int m = 0; m < modes; ++m)
            r += "mode_p " + std::to_string(m) + " " + g17(m / 10.0) + "\n";
    }
    return r;
}

std::string nodal_blocks(const std::vector<int> &iters, const std::vector<int> &labels, const std::vector<double> &fg)
{
    std::string r;
    size_t n = labels.size();
    for (auto [s, i] : plan(iters)) {
        r += step_line(s, i, iters[s]);
        for (size_t k = 0; k < n; ++k)
            r += "node_label " + std::to_string(k) + " " + std::to_string(labels[k]) + "\nnode_f " + std::to_string(k) +
                 " " + g17(fg[k]) + " " + g17(fg[n + k]) + " " + g17(fg[2 * n + k]) + "\n";
    }
    return r;
}

/* The flag files whose turn the peer took, in the order it took them. */
std::vector<std::string> turns(const std::string &err)
{
    std::vector<std::string> files;
    std::regex turn(R"re(: got [013] \([^)]*\) from file "([^"]+)")re");
    std::istringstream in(err);
    std::string line;
    while (std::getline(in, line)) {
        std::smatch m;
        if (std::regex_search(line, m, turn))
            files.push_back(m[1]);
    }
    return files;
}

std::vector<std::string> repeat(const std::vector<std::string> &round, int times)
{
    std::vector<std::string> r;
    for (int k = 0; k < times; ++k)
        r.insert(r.end(), round.begin(), round.end());
    return r;
}

/* One run: korvosim with sim_args in the background, the peer to its end. */
struct FlagRun {
    korvo_test::Result peer;                   /* the peer's status and output */
    int sim_status;                            /* korvosim's exit status */
    std::string sim_err;                       /* korvosim's messages */
    std::map<std::string, std::string> record; /* korvosim's record by pair */
};

FlagRun flag_run(const TempDir &dir, const char *program, const std::vector<std::string> &peer_args,
                 const std::vector<std::string> &sim_args)
{
    Process sim("korvosim", std::vector<std::string>{"flag", "-l", "rec.txt", "-t", "20"} + sim_args, dir.path());
    FlagRun r;
    r.peer = run(program, peer_args, dir.path());
    r.sim_status = sim.wait();
    r.sim_err = sim.err();
    r.record = fp::split_record(korvo_test::read_file(dir.file("rec.txt")));
    return r;
}

struct PairRun {
    const char *program; /* peer */
    const char *order;   /* -o */
};

TEST(FlagpeerRun, RigidAndModalPairsInBothOrders)
{
    const PairRun cases[] = {{"flagpeer_modes", "rm"},
                             {"flagpeer_modes", "mr"},
                             {"flagpeer_nodes", "rm"},
                             {"flagpeer_nodes", "mr"}};
    for (const PairRun &c : cases) {
        SCOPED_TRACE(std::string(c.program) + " -o " + c.order);
        TempDir dir;
        FlagRun r = flag_run(dir, c.program,
                             std::vector<std::string>{"-s", "0", "-c", "2", "-M", "2", "-o", c.order} + rigid_pair +
                                 modal_pair,
                             std::vector<std::string>{"-S", "2", "-g", "0,1,3"} + rigid_pair + modal_pair);
        ASSERT_EQ(r.peer.status, 0) << r.peer.err.substr(0, 3000);
        EXPECT_EQ(r.sim_status, 0) << r.sim_err;
        EXPECT_EQ(r.record["rigid"], rigid_blocks({2, 2}));
        EXPECT_EQ(r.record["modal"], modal_blocks({2, 2}, 2));
        EXPECT_EQ(r.record["end"], "end done\n");
        EXPECT_EQ(fp::text(dir.file("r.flag")), fp::flag_text("5"));
        EXPECT_EQ(fp::text(dir.file("m.flag")), fp::flag_text("5"));

        std::vector<std::string> round = std::string(c.order) == "rm" ? std::vector<std::string>{"r.flag", "m.flag"}
                                                                      : std::vector<std::string>{"m.flag", "r.flag"};
        EXPECT_EQ(turns(r.peer.err), repeat(round, 4));
        EXPECT_EQ(r.peer.err.find("iterations: 2\n"), 0u);
        bool nodes = std::string(c.program) == "flagpeer_nodes";
        EXPECT_EQ(fp::count(r.peer.err, "*** step 0 converged after 1 iterations\n"), nodes ? 1 : 0);
        EXPECT_EQ(fp::count(r.peer.err, "*** step 1 converged after 1 iterations\n"), nodes ? 1 : 0);
        EXPECT_EQ(fp::count(r.peer.err, "got 5 (EDGE wants to end simulation)"), 2);
    }
}

TEST(FlagpeerRun, NodalPairWithRigidBodyInBothOrders)
{
    const std::vector<int> labels = {4, 5, 6};
    const std::vector<double> fg = {1, 4, 7, 2, 5, 8, 3, 6, 9};
    for (const char *order : {"rm", "mr"}) {
        SCOPED_TRACE(order);
        TempDir dir;
        FlagRun r = flag_run(dir, "flagpeer_nodes",
                             std::vector<std::string>{"-s", "0", "-o", order, "-X", "3:4,5,6", "-w",
                                                      "1,2,3,4,5,6,7,8,9"} +
                                 nodal_pair + rigid_pair,
                             std::vector<std::string>{"-S", "3"} + rigid_pair + nodal_pair);
        ASSERT_EQ(r.peer.status, 0) << r.peer.err.substr(0, 3000);
        EXPECT_EQ(r.sim_status, 0) << r.sim_err;
        /* One iteration per step: every hand-over is a 4. */
        EXPECT_EQ(r.record["rigid"], rigid_blocks({1, 1, 1}));
        EXPECT_EQ(r.record["nodal"], nodal_blocks({1, 1, 1}, labels, fg));
        EXPECT_EQ(r.record["end"], "end done\n");
        EXPECT_EQ(fp::text(dir.file("r.flag")), fp::flag_text("5"));
        EXPECT_EQ(fp::text(dir.file("n.flag")), fp::flag_text("5"));
        std::vector<std::string> round = std::string(order) == "rm" ? std::vector<std::string>{"r.flag", "n.flag"}
                                                                    : std::vector<std::string>{"n.flag", "r.flag"};
        EXPECT_EQ(turns(r.peer.err), repeat(round, 3));
        for (int s = 0; s < 3; ++s)
            EXPECT_EQ(fp::count(r.peer.err, "*** step " + std::to_string(s) + " converged after 0 iterations\n"), 1);
    }
}

TEST(FlagpeerRun, BuiltInNodalLoadsReachTheSolver)
{
    TempDir dir;
    FlagRun r = flag_run(dir, "flagpeer_nodes", std::vector<std::string>{"-s", "0", "-X", "7"} + nodal_pair,
                         std::vector<std::string>{"-S", "1"} + nodal_pair);
    ASSERT_EQ(r.peer.status, 0);
    std::vector<double> fg;
    for (int i = 0; i < 21; ++i)
        fg.push_back(10.0 * i);
    EXPECT_EQ(r.record["nodal"], nodal_blocks({1}, {1, 2, 3, 4, 5, 6, 7}, fg));
}

TEST(FlagpeerRun, RandomIterationCountsShapeEachStep)
{
    TempDir dir;
    FlagRun r = flag_run(dir, "flagpeer_modes", std::vector<std::string>{"-s", "0", "-c", "random:3"} + rigid_pair,
                         std::vector<std::string>{"-S", "4"} + rigid_pair);
    ASSERT_EQ(r.peer.status, 0);
    std::vector<int> iters;
    std::regex draw(R"(^    iterations within this iter: (\d+)$)");
    std::istringstream in(r.peer.err);
    std::string line;
    while (std::getline(in, line)) {
        std::smatch m;
        if (std::regex_match(line, m, draw))
            iters.push_back(std::stoi(m[1]));
    }
    /* One draw per step, and one more for the pass that finds the end. */
    ASSERT_EQ(iters.size(), 5u);
    iters.pop_back();
    for (int n : iters) {
        EXPECT_GE(n, 1);
        EXPECT_LE(n, 3);
    }
    EXPECT_EQ(r.record["rigid"], rigid_blocks(iters));
    EXPECT_EQ(r.peer.err.find("iterations: "), std::string::npos) << "a random count is not announced as fixed";
}

TEST(FlagpeerRun, ASolverRewritingItsFlagFilesInPlaceIsServedToTheEnd)
{
    /* The solver truncates each flag file, pauses, and writes it in two
    ** parts: a peer polling without pause catches it empty or half-written
    ** in most of the hand-overs, and must take none of them for an end. */
    const int steps = 60;
    for (const char *program : {"flagpeer_nodes", "flagpeer_modes"}) {
        SCOPED_TRACE(program);
        TempDir dir;
        FlagRun r = flag_run(dir, program,
                             std::vector<std::string>{"-s", "0", "-c", "3", "-M", "2"} + rigid_pair + modal_pair,
                             std::vector<std::string>{"-S", std::to_string(steps), "-g", "0,1,3", "-i", "0.002"} +
                                 rigid_pair + modal_pair);
        ASSERT_EQ(r.peer.status, 0) << r.peer.err.substr(0, 3000);
        EXPECT_EQ(r.peer.err.find("expecting"), std::string::npos)
            << r.peer.err.substr(r.peer.err.find("expecting") - std::min<size_t>(r.peer.err.find("expecting"), 500),
                                 1000);
        EXPECT_EQ(r.sim_status, 0) << r.sim_err;
        const std::vector<int> iters(steps, 3);
        EXPECT_EQ(r.record["rigid"], rigid_blocks(iters));
        EXPECT_EQ(r.record["modal"], modal_blocks(iters, 2));
        EXPECT_EQ(r.record["end"], "end done\n");
        EXPECT_EQ(fp::text(dir.file("r.flag")), fp::flag_text("5"));
        EXPECT_EQ(fp::text(dir.file("m.flag")), fp::flag_text("5"));
    }
}

TEST(FlagpeerRun, InterruptEndsTheRunAtTheEndOfTheStepWithFlag5)
{
    /* The test plays the solver here: korvosim would answer a 4 while the
    ** peer writes its end flag, and one of the two writes must win. */
    TempDir dir;
    fp::replace(dir.file("r.flag"), fp::flag_text("1"));
    fp::replace(dir.file("n.flag"), fp::flag_text("1"));
    Process peer("flagpeer_nodes", std::vector<std::string>{"-s", "0", "-X", "2"} + rigid_pair + nodal_pair,
                 dir.path());
    ASSERT_TRUE(fp::wait_for_text(dir.file("n.flag"), fp::flag_text("4")));
    ASSERT_TRUE(fp::wait_for_err(peer, "got 4 (EDGE converged; Korvo advances one step) from file \"r.flag\""));
    /* Interrupted while it waits in step 1: that step still ends whole, and
    ** no other begins.  A Windows program sees the interrupt later: its
    ** handler runs on a thread of its own that the system starts for the
    ** event, and the peer, polling without pause, may end another step or
    ** two before that thread has run.  So the solver's turns are played
    ** step by step until the run ends, and only natively must it end with
    ** step 1. */
    peer.signal(SIGINT);
    int steps = 2; /* steps begun: 0, and 1 in which the peer waits */
    for (;;) {
        fp::replace(dir.file("r.flag"), fp::flag_text("3"));
        const std::string computing =
            "got 3 (EDGE is computing; Korvo waits before reading forces) from file \"r.flag\"";
        ASSERT_TRUE(fp::wait_for([&] { return fp::count(fp::err(peer), computing) == steps - 1; }));
        fp::replace(dir.file("n.flag"), fp::flag_text("0"));
        const std::string next = "*** step " + std::to_string(steps) + " ";
        ASSERT_TRUE(fp::wait_for([&] { return !peer.running() || fp::err(peer).find(next) != std::string::npos; }));
        if (fp::err(peer).find(next) == std::string::npos)
            break;
        ASSERT_LT(++steps, 12) << "the interrupt never took effect";
    }
    ASSERT_EQ(peer.wait(), 0);
    if (!korvo_test::windows_build()) {
        EXPECT_EQ(steps, 2) << "no step after the interrupted one";
    }
    EXPECT_EQ(fp::text(dir.file("r.flag")), fp::flag_text("5"));
    EXPECT_EQ(fp::text(dir.file("n.flag")), fp::flag_text("5"));
    std::string err = fp::err(peer);
    for (int s = 0; s < steps; ++s)
        EXPECT_EQ(fp::count(err, "*** step " + std::to_string(s) + " converged after 0 iterations\n"), 1) << s;
    EXPECT_EQ(fp::count(err, "*** step " + std::to_string(steps) + " "), 0) << "no step after the last one ended";
    EXPECT_EQ(turns(err), repeat({"r.flag", "n.flag"}, steps));
}

} // namespace
