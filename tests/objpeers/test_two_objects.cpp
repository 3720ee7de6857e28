/*
** test_two_objects.cpp: two couplings of the object interface in one
** process, end to end against korvosim (tests/programs/kvcxx_two_objects).
**
** Objects laid out and destroyed without ever connecting, beside a live
** coupling, must leave it alone: in the Windows build their destruction
** used to balance a socket-layer start-up they never made, and the last
** clean-up of a process closes every socket in it.
*/
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loopback.h"
#include "objpeers_support.h"
#include "process.h"

using namespace objpeers_test;

namespace {

TEST(TwoObjects, OneDestroyedBeforeConnectingLeavesTheLiveCouplingRunning)
{
    Sim sim(split("--nodes 1 --steps 3"));
    ASSERT_TRUE(sim.ok()) << sim.err();
    const korvo_test::Result r = korvo_test::run(
        "kvcxx_two_objects", {std::to_string(sim.port()), std::to_string(korvo_test::unused_port())}, "", "", 30);
    const int sim_status = sim.wait(30);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("kvcxx_two_objects: 3 iterations, ended by the solver"), std::string::npos) << r.out;
    EXPECT_EQ(sim_status, 0) << sim.err();
    const std::string rec = sim.record();
    EXPECT_EQ(lines_with(rec, "step "), (std::vector<std::string>{"step 0 iter 0 cmd REGULAR_DATA_AND_GOTO_NEXT_STEP",
                                                                  "step 1 iter 0 cmd REGULAR_DATA_AND_GOTO_NEXT_STEP",
                                                                  "step 2 iter 0 cmd REGULAR_DATA_AND_GOTO_NEXT_STEP"}))
        << rec;
    EXPECT_EQ(lines_with(rec, "node_f 0 ").back(), "node_f 0 3 6 9") << rec;
    EXPECT_NE(rec.find("end done"), std::string::npos) << rec;
}

} // namespace
