/*
** test_ftn_driver.cpp: the two by-reference driver programs end to end
** against korvosim.
**
** netpeer_nodes_ftn (over the plain peer module) and netpeer_nodes_ftn_obj
** (over the object variant) run the same Fortran driver, so every case runs
** for both: several steps with the convergence flag on the last iteration
** only, "recv failed" when the solver ends the run, the 100-node limit, the
** listing of -v, the loads of -f and -p, and the refusal of couplings the
** driver cannot serve.
*/
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objpeers_support.h"
#include "process.h"

using namespace objpeers_test;

namespace {

class Driver : public ::testing::TestWithParam<const char *> {};

TEST_P(Driver, RunsStepsAndFlagsConvergenceOnTheLastIteration)
{
    const PairRun r = run_pair(GetParam(), split("-s 0 -N 2 -c 3"), split("--nodes 2 --steps 2"));
    ASSERT_EQ(r.peer.status, 0) << r.peer.err;
    EXPECT_EQ(r.sim_status, 0);
    const std::vector<std::string> cmds = lines_with(r.record, "step ");
    const std::vector<std::string> expected = {"step 0 iter 0 cmd REGULAR_DATA",   "step 0 iter 1 cmd REGULAR_DATA",
                                               "step 0 iter 2 cmd GOTO_NEXT_STEP", "step 1 iter 0 cmd REGULAR_DATA",
                                               "step 1 iter 1 cmd REGULAR_DATA",   "step 1 iter 2 cmd GOTO_NEXT_STEP"};
    EXPECT_EQ(cmds, expected) << r.record;
    EXPECT_NE(r.record.find("end done"), std::string::npos) << r.record;
    /* The built-in loads: node k gets 3k+1, 3k+2, 3k+3 (from 0). */
    EXPECT_EQ(lines_with(r.record, "node_f 1 ").front().substr(0, 14), "node_f 1 4 5 6") << r.record;

    /* Without -v the driver's only line is the final one. */
    const std::vector<std::string> out = lines(r.peer.out);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), "recv failed");
    EXPECT_EQ(r.peer.out.find("x="), std::string::npos);
    /* The library's lines and the driver's keep their order. */
    EXPECT_LT(r.peer.out.find("got ABORT from peer"), r.peer.out.find("recv failed")) << r.peer.out;
}

TEST_P(Driver, DataAndNextSendsTheLastLoadsWithTheStepEnd)
{
    const PairRun r = run_pair(GetParam(), split("-s 0 -r -N 1 -c 2 -x -R theta"),
                               split("--nodes 1 --refnode --rot theta --steps 1"));
    ASSERT_EQ(r.peer.status, 0) << r.peer.err;
    EXPECT_EQ(lines_with(r.record, "step "),
              (std::vector<std::string>{"step 0 iter 0 cmd REGULAR_DATA",
                                        "step 0 iter 1 cmd REGULAR_DATA_AND_GOTO_NEXT_STEP"}))
        << r.record;
    /* Built-in reference loads (1, 2, 3) and (4, 5, 6). */
    EXPECT_EQ(lines_with(r.record, "ref_f 0 ").size(), 2u) << r.record;
    EXPECT_EQ(lines_with(r.record, "ref_f 0 ").front(), "ref_f 0 1 2 3") << r.record;
    EXPECT_EQ(lines_with(r.record, "ref_m 0 ").front(), "ref_m 0 4 5 6") << r.record;
}

TEST_P(Driver, HandsTheCommandLineLoadsThrough)
{
    const PairRun r = run_pair(GetParam(), split("-s 0 -x -r -f 1,2,3,4,5,6 -N 2 -p 7,8,9,10,11,12,13,14,15,16,17,18"),
                               split("--nodes 2 --refnode --steps 1"));
    ASSERT_EQ(r.peer.status, 0) << r.peer.err;
    for (const char *line : {"ref_f 0 1 2 3", "ref_m 0 4 5 6", "node_f 0 7 8 9", "node_m 0 10 11 12",
                             "node_f 1 13 14 15", "node_m 1 16 17 18"})
        EXPECT_NE(r.record.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << r.record;
}

TEST_P(Driver, AnInputFileMakesEveryLoadZero)
{
    /* The driver never reads the file: the load arrays -i sets up stay
    ** zero-filled. */
    korvo_test::TempDir dir;
    korvo_test::write_file(dir.file("loads.txt"), "Step 0\nREF 1 2 3 4 5 6\n7 8 9 10 11 12\n");
    const PairRun r = run_pair(GetParam(), {"-s", "0", "-x", "-r", "-N", "1", "-i", dir.file("loads.txt")},
                               split("--nodes 1 --refnode --steps 1"));
    ASSERT_EQ(r.peer.status, 0) << r.peer.err;
    for (const char *line : {"ref_f 0 0 0 0", "ref_m 0 0 0 0", "node_f 0 0 0 0", "node_m 0 0 0 0"})
        EXPECT_NE(r.record.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << r.record;
}

TEST_P(Driver, AcceptsOneHundredNodesAndRefusesMore)
{
    const PairRun hundred = run_pair(GetParam(), split("-s 0 -N 100 -x"), split("--nodes 100 --steps 1"));
    ASSERT_EQ(hundred.peer.status, 0) << hundred.peer.err;
    EXPECT_EQ(lines(hundred.peer.out).back(), "recv failed");
    EXPECT_EQ(lines_with(hundred.record, "node_f ").size(), 100u);

    /* A set-up failure: status 1, the refusal on standard error. */
    const PairRun more = run_pair(GetParam(), split("-s 0 -N 101"), split("--nodes 101 --steps 1"));
    EXPECT_EQ(more.peer.status, 1) << more.peer.err;
    EXPECT_EQ(more.peer.err, "netpeer_nodes: NODES=101 exceeds max (100)\n");
    EXPECT_EQ(more.peer.out.find("NODES="), std::string::npos) << more.peer.out;
    EXPECT_TRUE(lines_with(more.record, "step ").empty()) << "no exchange before the refusal";
    EXPECT_EQ(more.peer.out.find("recv failed"), std::string::npos);
}

TEST_P(Driver, VerboseListsTheKinematics)
{
    const PairRun r = run_pair(GetParam(), split("-s 0 -r -N 2 -v"), split("--nodes 2 --refnode --steps 1"));
    ASSERT_EQ(r.peer.status, 0) << r.peer.err;
    const std::string &out = r.peer.out;
    EXPECT_EQ(lines_with(out, "reference node:").size(), 1u) << out;
    EXPECT_EQ(lines_with(out, "node 1:").size(), 1u) << out;
    EXPECT_EQ(lines_with(out, "node 2:").size(), 1u) << out;
    EXPECT_EQ(lines_with(out, "x=").size(), 3u) << out;
    EXPECT_EQ(lines_with(out, "R=").size(), 3u) << out;
    EXPECT_EQ(lines_with(out, "xp=").size(), 3u) << out;
    EXPECT_EQ(lines_with(out, "omega=").size(), 3u) << out;
    /* A matrix line holds nine numbers, a vector line three. */
    EXPECT_EQ(split(lines_with(out, "R=").front()).size(), 10u) << out;
    EXPECT_EQ(split(lines_with(out, "omega=").back()).size(), 4u) << out;
    EXPECT_EQ(lines(out).back(), "recv failed");
}

TEST_P(Driver, VerboseShowsTheAngleForms)
{
    const PairRun theta = run_pair(GetParam(), split("-s 0 -N 1 -v -R theta"),
                                   split("--nodes 1 --rot theta --steps 1"));
    ASSERT_EQ(theta.peer.status, 0) << theta.peer.err;
    EXPECT_EQ(lines_with(theta.peer.out, "THETA=").size(), 1u) << theta.peer.out;
    EXPECT_TRUE(lines_with(theta.peer.out, "reference node:").empty()) << "no reference node, none listed";
    const PairRun euler = run_pair(GetParam(), split("-s 0 -r -v -R euler123"),
                                   split("--nodes 0 --refnode --rot euler123 --steps 1"));
    ASSERT_EQ(euler.peer.status, 0) << euler.peer.err;
    EXPECT_EQ(lines_with(euler.peer.out, "EULER123=").size(), 1u) << euler.peer.out;
    EXPECT_TRUE(lines_with(euler.peer.out, "node ").empty()) << "only the reference node is listed";
}

TEST_P(Driver, RefusesCouplingsItCannotServeBeforeAnyExchange)
{
    const struct {
        const char *peer;
        const char *sim;
    } cases[] = {
        {"-s 0 -N 2 -n", "--nodes 2 --rot none --steps 1"},
        {"-s 0 -N 2 -l", "--nodes 2 --labels --steps 1"},
        {"-s 0 -N 2 -a", "--nodes 2 --accels --steps 1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.peer);
        const PairRun r = run_pair(GetParam(), split(c.peer), split(c.sim));
        EXPECT_EQ(r.peer.status, 1);
        EXPECT_EQ(r.peer.err, "netpeer_nodes: tdata refused the coupling: labels, accelerations and nodes without "
                              "orientation are not supported by the driver\n");
        EXPECT_TRUE(lines_with(r.record, "step ").empty()) << r.record;
    }
}

INSTANTIATE_TEST_SUITE_P(BothModules, Driver, ::testing::Values("netpeer_nodes_ftn", "netpeer_nodes_ftn_obj"),
                         [](const ::testing::TestParamInfo<const char *> &i) { return std::string(i.param); });

} // namespace
