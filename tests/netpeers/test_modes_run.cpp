/*
** test_modes_run.cpp: whole co-simulations of netpeer_modes against
** korvosim over loopback: the generalised forces and reference-node loads
** the solver records, the console listing, and the ends of a run.
*/
#include "netpeers_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <regex>
#include <thread>

using korvo_test::Process;
using netpeers_test::parse_record;
using netpeers_test::Record;
using netpeers_test::Sim;

namespace {

// Runs the simulator and netpeer_modes as two processes and checks what each of them saw.
// co_simulate starts the simulator first, because its port goes into the peer's command line, then
// runs the peer to its end, waits for the simulator and parses its record. The tests compare the
// recorded exchanges, one per iteration, with the steps asked of the simulator and the iterations
// asked of the peer. The interrupt test does these steps by hand, since it must signal the peer
// while it runs.
struct Run {
    int status;           /* the peer's exit status */
    std::string out, err; /* its output */
    Record record;        /* what korvosim recorded */
};

/* Runs korvosim and netpeer_modes (-H, -s 0, then peer_options). */
Run co_simulate(const std::vector<std::string> &sim_options, const std::vector<std::string> &peer_options)
{
    Sim sim(sim_options);
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and this function
    // has to return a Run.
    EXPECT_NE(sim.port(), 0) << sim.err();
    std::vector<std::string> args = {"-H", sim.url(), "-s", "0"};
    args.insert(args.end(), peer_options.begin(), peer_options.end());
    auto r = korvo_test::run("netpeer_modes", args);
    // The record is read only after the simulator has ended, so that its closing entry is in it.
    sim.wait();
    return {r.status, r.out, r.err, parse_record(sim.record())};
}

TEST(ModesRun, BuiltInLoadsForModesAndReferenceNode)
{
    auto r = co_simulate({"--modes", "3", "--refnode", "--steps", "2"}, {"-M", "3", "-r", "-c", "2", "-x"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.record.end, "done");
    EXPECT_EQ(r.record.negotiation, "flags 0x2005 count 3 answer OK");
    // Two steps of two iterations each give four exchanges.
    ASSERT_EQ(r.record.exchanges.size(), 4u);
    for (size_t n = 0; n < 4; n++) {
        const auto &x = r.record.exchanges[n];
        // Exchanges 0 and 1 belong to step 0, and 2 and 3 to step 1. The odd ones close their
        // step, and because of -x they carry the loads together with the command to go on.
        EXPECT_EQ(x.step, n / 2);
        EXPECT_EQ(x.cmd, n % 2 ? "REGULAR_DATA_AND_GOTO_NEXT_STEP" : "REGULAR_DATA");
        // Without -p the load of mode i is i + 1, and without -f the reference node gets 1 to 6.
        // They stay the same in every iteration.
        EXPECT_EQ(x.get("mode_p", 0), "1") << n;
        EXPECT_EQ(x.get("mode_p", 1), "2") << n;
        EXPECT_EQ(x.get("mode_p", 2), "3") << n;
        EXPECT_EQ(x.get("ref_f", 0), "1 2 3") << n;
        EXPECT_EQ(x.get("ref_m", 0), "4 5 6") << n;
    }
    /* no traces of its own: the connection's lines and the solver's end */
    EXPECT_EQ(r.out, "iterations: 2\nInitialising Winsock...\nWinsock initialised\n"
                     "In korvo_make_inet_socket_type\nIn korvo_host2inet_addr\n"
                     "Leaving korvo_host2inet_addr\nLeaving korvo_make_inet_socket_type\n"
                     "got ABORT from peer\n");
}

// The first value of -p starts with a minus sign and must still be taken as the option's argument.
// The second is given as 1e2 and recorded as 100.
TEST(ModesRun, CommandLineLoadsReachTheSolver)
{
    auto r = co_simulate({"--modes", "2", "--refnode", "--steps", "1"},
                         {"-r", "-M", "2", "-x", "-p", "-0.5,1e2", "-f", "7,8,9,10,11,12"});
    EXPECT_EQ(r.status, 0) << r.err;
    // No -c is given, so the single step converges in its first iteration and there is one
    // exchange.
    ASSERT_EQ(r.record.exchanges.size(), 1u);
    const auto &x = r.record.exchanges[0];
    EXPECT_EQ(x.get("mode_p", 0), "-0.5");
    EXPECT_EQ(x.get("mode_p", 1), "100");
    EXPECT_EQ(x.get("ref_f", 0), "7 8 9");
    EXPECT_EQ(x.get("ref_m", 0), "10 11 12");
}

TEST(ModesRun, ReferenceNodeAloneAndBareConvergence)
{
    auto r = co_simulate({"--modes", "0", "--refnode", "--steps", "2"}, {"-r", "-c", "2"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.record.end, "done");
    ASSERT_EQ(r.record.exchanges.size(), 4u);
    EXPECT_EQ(r.record.exchanges[0].get("ref_f", 0), "1 2 3");
    // Without -x the converged iteration sends the bare command, so the exchange is recorded with
    // no data at all.
    EXPECT_EQ(r.record.exchanges[1].cmd, "GOTO_NEXT_STEP");
    EXPECT_TRUE(r.record.exchanges[1].data.empty());
}

TEST(ModesRun, VerboseListsReferenceNodeAndModesEveryIteration)
{
    auto r = co_simulate({"--modes", "2", "--refnode", "--steps", "2"}, {"-r", "-M", "2", "-v", "-x"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Every number must carry a sign, eight decimals and an exponent of two or three digits.
    const std::string num = " *[+-][0-9]\\.[0-9]{8}e[+-][0-9]{2,3}";
    const std::string three = "\\{" + num + "," + num + "," + num + "\\}";
    const std::regex iteration("x=" + three + "\nR=\\{" + three + ";\n   " + three + ";\n   " + three +
                               "\\};\nv=" + three + "\nw=" + three + "\nmode #0: " + num + " " + num +
                               "\nmode #1: " + num + " " + num + "\n");
    // Counts separate matches and lets other lines stand between them: two steps of one iteration
    // give two listings.
    auto begin = std::sregex_iterator(r.out.begin(), r.out.end(), iteration);
    EXPECT_EQ(std::distance(begin, std::sregex_iterator()), 2) << r.out;
}

TEST(ModesRun, RandomIterationCountsConvergeOnTheLastIteration)
{
    auto r = co_simulate({"--modes", "1", "--steps", "4"}, {"-M", "1", "-c", "random:3", "-x"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<unsigned> drawn;
    const std::string prefix = "    iterations within this iter: ";
    for (const auto &line : netpeers_test::lines(r.out))
        if (line.compare(0, prefix.size(), prefix) == 0)
            drawn.push_back(static_cast<unsigned>(std::stoul(line.substr(prefix.size()))));
    // Five draws for four steps: the last is made for a step that never gets an exchange, as the
    // total at the end of the test confirms.
    ASSERT_EQ(drawn.size(), 5u);
    // Runs through the exchanges across all steps. Draws of 2, 1, 3 and 1 would put the closing
    // commands at exchanges 1, 2, 5 and 6, with 7 exchanges in all.
    size_t n = 0;
    for (unsigned step = 0; step < 4; step++) {
        EXPECT_GE(drawn[step], 1u);
        EXPECT_LE(drawn[step], 3u);
        for (unsigned i = 0; i < drawn[step]; i++, n++) {
            ASSERT_LT(n, r.record.exchanges.size());
            EXPECT_EQ(r.record.exchanges[n].step, step);
            EXPECT_EQ(r.record.exchanges[n].cmd,
                      i + 1 == drawn[step] ? "REGULAR_DATA_AND_GOTO_NEXT_STEP" : "REGULAR_DATA");
        }
    }
    EXPECT_EQ(n, r.record.exchanges.size());
}

TEST(ModesRun, ASolverThatRefusesTheCouplingEndsTheProgramWithStatus1)
{
    // The simulator has three modes and the peer offers two, so the negotiation fails.
    auto r = co_simulate({"--modes", "3"}, {"-M", "2"});
    EXPECT_EQ(r.status, 1);
    // A normal run prints this line as well, so it is the exit status and the recorded end that
    // mark a refusal.
    EXPECT_NE(r.out.find("got ABORT from peer\n"), std::string::npos);
    EXPECT_EQ(r.record.end, "refused");
}

TEST(ModesRun, AnInterruptLetsTheStepFinishAndEndsTheRunInOrder)
{
    Sim sim({"--modes", "1", "--steps", "50"});
    ASSERT_NE(sim.port(), 0);
    // The pause from -s 1 keeps the peer in its first step long enough for the signal to arrive
    // there, and -c 2 leaves an iteration to finish afterwards.
    Process peer("netpeer_modes", {"-H", sim.url(), "-M", "1", "-c", "2", "-s", "1", "-v", "-x"});
    // Waits at most 500 times 10 ms, about five seconds, for the first mode listing, which shows
    // that the step loop is running.
    for (int i = 0; i < 500 && peer.out().find("mode #0:") == std::string::npos; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_NE(peer.out().find("mode #0:"), std::string::npos);
    peer.signal(SIGINT);
    EXPECT_EQ(peer.wait(), 0);
    sim.wait();
    auto rec = parse_record(sim.record());
    // The signal arrives after the first listing, yet the second iteration still follows and
    // closes the step. No exchange of a second step may appear, although the simulator has 49
    // steps left.
    ASSERT_EQ(rec.exchanges.size(), 2u);
    EXPECT_EQ(rec.exchanges[1].cmd, "REGULAR_DATA_AND_GOTO_NEXT_STEP");
    EXPECT_EQ(rec.end, "peer-closed");
}

} // namespace
