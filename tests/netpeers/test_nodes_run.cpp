/*
** test_nodes_run.cpp: whole co-simulations of netpeer_nodes against
** korvosim over loopback.
**
** The peer runs as a user runs it; what counts is its exit status and
** output and, above all, the loads korvosim recorded: which values, in
** which iteration of which step, under which command.  Runs use -s 0 except
** where the sleep is what lets a test interrupt a step in the middle.
*/
#include "netpeers_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sstream>
#include <thread>

using korvo_test::Process;
using netpeers_test::parse_record;
using netpeers_test::Record;
using netpeers_test::Sim;

namespace {

/* The result of one peer run against korvosim. */
struct Run {
    int status;           /* the peer's exit status */
    std::string out, err; /* its output */
    int sim_status;       /* korvosim's exit status */
    Record record;        /* what korvosim recorded */
};

/* Runs korvosim with sim_options and the peer with -H, -s 0 and
** peer_options to their ends. */
Run co_simulate(const std::vector<std::string> &sim_options, const std::vector<std::string> &peer_options)
{
    Sim sim(sim_options);
    // A port of 0 means korvosim did not come up. The check is an EXPECT because gtest's ASSERT
    // macros return without a value and so cannot be used in a function that returns a Run; a
    // failed start is reported here and the run still goes on.
    EXPECT_NE(sim.port(), 0) << sim.err();
    std::vector<std::string> args = {"-H", sim.url(), "-s", "0"};
    args.insert(args.end(), peer_options.begin(), peer_options.end());
    // The order matters: the peer runs to its end first, then korvosim is waited for, and the
    // record is parsed last, when korvosim can no longer add to it.
    auto r = korvo_test::run("netpeer_nodes", args);
    int sim_status = sim.wait();
    return {r.status, r.out, r.err, sim_status, parse_record(sim.record())};
}

/* "v1 v2 v3" as korvosim records reals. */
std::string vals(std::initializer_list<double> v)
{
    std::ostringstream s;
    // The texts are compared character by character, so the digits matter. Values that are exact
    // in binary stay short at 17 digits (0.5 gives "0.5", 1e3 gives "1000"), while 0.1 would come
    // out as 0.10000000000000001.
    s.precision(17);
    bool first = true;
    for (double d : v) {
        s << (first ? "" : " ") << d;
        first = false;
    }
    return s.str();
}

TEST(NodesRun, BuiltInLoadsForReferenceNodeAndNodesInEveryIteration)
{
    // Two steps of two iterations (-c 2) give four exchanges, so n / 2 is the step and n % 2 the
    // iteration: n = 3 is step 1, iteration 1. With -x the last iteration of a step carries its
    // loads together with the command to go on.
    auto r = co_simulate({"--nodes", "2", "--refnode", "--steps", "2"}, {"-r", "-N", "2", "-c", "2", "-x"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.sim_status, 0);
    EXPECT_EQ(r.record.end, "done");
    ASSERT_EQ(r.record.exchanges.size(), 4u);
    for (size_t n = 0; n < 4; n++) {
        const auto &x = r.record.exchanges[n];
        EXPECT_EQ(x.step, n / 2);
        EXPECT_EQ(x.iter, n % 2);
        EXPECT_EQ(x.cmd, n % 2 ? "REGULAR_DATA_AND_GOTO_NEXT_STEP" : "REGULAR_DATA");
        EXPECT_EQ(x.get("ref_f", 0), "1 2 3");
        EXPECT_EQ(x.get("ref_m", 0), "4 5 6");
        // Without -p the built-in values count through the nodes separately for forces and for
        // moments: node k has 3k+1 to 3k+3 in both, so node 1 has 4 5 6 twice. Values given with
        // -p run differently, six per node.
        EXPECT_EQ(x.get("node_f", 0), "1 2 3");
        EXPECT_EQ(x.get("node_f", 1), "4 5 6");
        EXPECT_EQ(x.get("node_m", 0), "1 2 3");
        EXPECT_EQ(x.get("node_m", 1), "4 5 6");
    }
    /* the solver's end of the run is an orderly end */
    const std::string tail = "got ABORT from peer\n";
    // Must stay an ASSERT: with output shorter than tail the unsigned subtraction below would wrap
    // around and substr would throw.
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
}

TEST(NodesRun, ConvergenceWithoutDataAndNextIsABareCommand)
{
    // The same kind of run without -x: the last of the three iterations, n = 2 and n = 5, sends
    // GOTO_NEXT_STEP with no loads behind it.
    auto r = co_simulate({"--nodes", "1", "--steps", "2"}, {"-N", "1", "-c", "3"});
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.record.exchanges.size(), 6u);
    for (size_t n = 0; n < 6; n++) {
        const auto &x = r.record.exchanges[n];
        EXPECT_EQ(x.iter, n % 3);
        EXPECT_EQ(x.cmd, n % 3 == 2 ? "GOTO_NEXT_STEP" : "REGULAR_DATA");
        EXPECT_EQ(x.data.empty(), n % 3 == 2) << n;
    }
    EXPECT_EQ(r.record.end, "done");
}

TEST(NodesRun, CommandLineLoadsReachTheSolver)
{
    // -f takes the reference node's three forces and then its three moments. -p takes six values
    // per node in the same order, so the second node starts at the seventh value, -20.
    auto r = co_simulate({"--nodes", "2", "--refnode", "--steps", "1"},
                         {"-r", "-N", "2", "-x", "-f", "0.5,-1.5,2.25,1e3,-4,7", "-p",
                          "10,11,12,13,14,15,-20,-21,-22,-23,-24,-25"});
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.record.exchanges.size(), 1u);
    const auto &x = r.record.exchanges[0];
    EXPECT_EQ(x.get("ref_f", 0), vals({0.5, -1.5, 2.25}));
    EXPECT_EQ(x.get("ref_m", 0), vals({1000, -4, 7}));
    EXPECT_EQ(x.get("node_f", 0), "10 11 12");
    EXPECT_EQ(x.get("node_m", 0), "13 14 15");
    EXPECT_EQ(x.get("node_f", 1), "-20 -21 -22");
    EXPECT_EQ(x.get("node_m", 1), "-23 -24 -25");
}

TEST(NodesRun, ReferenceNodeValuesAreNotSentWithoutReferenceNode)
{
    auto r = co_simulate({"--nodes", "1", "--steps", "1"}, {"-N", "1", "-x", "-f", "9,9,9,9,9,9"});
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.record.exchanges.size(), 1u);
    const auto &x = r.record.exchanges[0];
    // The empty string shows that no reference force was recorded. Without -r the values of -f are
    // accepted, the run still ends with status 0, and the 9s stay out of the exchange.
    EXPECT_EQ(x.get("ref_f", 0), "");
    EXPECT_EQ(x.get("node_f", 0), "1 2 3");
}

TEST(NodesRun, ForcesOnlyWithReferenceNodeInRotationVectorForm)
{
    // Both sides must be told the same shape: --rot none goes with -n, and --ref-rot theta with -R
    // theta. As -n leaves out the moments, -p holds three values per node here, and six values are
    // enough for two nodes.
    auto r = co_simulate({"--nodes", "2", "--refnode", "--rot", "none", "--ref-rot", "theta", "--steps", "1"},
                         {"-n", "-r", "-R", "theta", "-N", "2", "-x", "-p", "1,2,3,4,5,6"});
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.record.exchanges.size(), 1u);
    const auto &x = r.record.exchanges[0];
    EXPECT_EQ(x.get("node_f", 0), "1 2 3");
    EXPECT_EQ(x.get("node_f", 1), "4 5 6");
    EXPECT_EQ(x.get("node_m", 0), "");
    EXPECT_EQ(x.get("ref_f", 0), "1 2 3");
}

TEST(NodesRun, NodeLabelsAreSentBackWithTheLoads)
{
    auto r = co_simulate({"--nodes", "3", "--labels", "--label-base", "4000", "--steps", "1"}, {"-N", "3", "-l", "-x"});
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.record.exchanges.size(), 1u);
    const auto &x = r.record.exchanges[0];
    EXPECT_EQ(x.get("node_label", 0), "4000");
    EXPECT_EQ(x.get("node_label", 1), "4001");
    EXPECT_EQ(x.get("node_label", 2), "4002");
    // The third node continues the built-in count at 3 * 2 + 1 = 7.
    EXPECT_EQ(x.get("node_f", 2), "7 8 9");
}

TEST(NodesRun, InputFileFeedsTwoStepsThenItsLastValuesStay)
{
    korvo_test::TempDir dir;
    // Each step has a heading numbered from 0, then the reference node's six values after REF,
    // then six values for the node. The second REF entry is split over two lines to show that a
    // line break may stand between its values.
    korvo_test::write_file(dir.file("loads.txt"), "Step 0\n"
                                                  "REF 1 2 3 4 5 6\n"
                                                  "10 11 12 13 14 15\n"
                                                  "Step 1\n"
                                                  "REF -1 -2 -3\n -4 -5 -6\n"
                                                  "20 21 22 23 24 25\n");
    auto r = co_simulate({"--nodes", "1", "--refnode", "--steps", "4"},
                         {"-r", "-N", "1", "-c", "2", "-x", "-i", dir.file("loads.txt")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.record.end, "done");
    ASSERT_EQ(r.record.exchanges.size(), 8u);
    for (const auto &x : r.record.exchanges) {
        // The file covers steps 0 and 1 but the run has four, so steps 2 and 3 are expected to
        // repeat the values of step 1. Both iterations of a step get the same loads, which makes 4
        // * 2 = 8 exchanges.
        const bool first = x.step == 0;
        EXPECT_EQ(x.get("ref_f", 0), first ? "1 2 3" : "-1 -2 -3") << x.step;
        EXPECT_EQ(x.get("ref_m", 0), first ? "4 5 6" : "-4 -5 -6") << x.step;
        EXPECT_EQ(x.get("node_f", 0), first ? "10 11 12" : "20 21 22") << x.step;
        EXPECT_EQ(x.get("node_m", 0), first ? "13 14 15" : "23 24 25") << x.step;
    }
}

TEST(NodesRun, InputFileErrorsEndTheProgramWithTheirMessage)
{
    struct BadFile {
        const char *text;                 /* the input file */
        // The order is relied on below: the last entry must be the node count, and -r or -n must
        // come first, since korvosim's own options are derived from those two positions.
        std::vector<std::string> options; /* besides -i */
        std::string message;              /* standard error */
        size_t exchanges;                 /* messages the solver got before */
    };
    // The messages are compared whole, so they have to match the program's text to the letter. A
    // case whose step 0 is well formed expects one exchange, because the file is read step by step
    // and the error shows only when step 1 is due.
    const std::vector<BadFile> cases = {
        {"", {"-N", "1"}, "Step: 0. Error while reading step number from input file\n", 0},
        {"Step 1\n1 2 3 4 5 6\n", {"-N", "1"}, "Error wrong step number from input file, is 1 and shoul be 0\n", 0},
        {"Step 0\n1 2 3 4 5 6\nStep 0\n1 2 3 4 5 6\n",
         {"-N", "1"},
         "Error wrong step number from input file, is 0 and shoul be 1\n",
         1},
        {"Step 0\nREF 1 2 3 x 5 6\n1 2 3 4 5 6\n",
         {"-r", "-N", "1"},
         "Step: 0. Error while reading Reference Node forces from input file\n",
         0},
        {"Step 0\n1 2 3 4 5 6\n1 2 x\n",
         {"-N", "2"},
         "Step: 0. Error while reading Force & Moments for Node 1 from input file\n",
         0},
        {"Step 0\n1 2 3\nStep 1\n1 2\n",
         {"-n", "-N", "1"},
         "Step: 1. Error while reading Forces for Node 0 from input file\n",
         1},
    };
    for (const auto &c : cases) {
        korvo_test::TempDir dir;
        korvo_test::write_file(dir.file("loads.txt"), c.text);
        std::vector<std::string> opts = c.options;
        // Appended at the end so that the front of the options stays as the table gives it;
        // korvosim's node count is taken from c.options, not from this longer list.
        opts.insert(opts.end(), {"-x", "-i", dir.file("loads.txt")});
        std::vector<std::string> sim = {"--nodes", c.options.back(), "--steps", "3"};
        if (c.options[0] == "-r")
            sim.push_back("--refnode");
        if (c.options[0] == "-n")
            sim.insert(sim.end(), {"--rot", "none"});
        auto r = co_simulate(sim, opts);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(r.record.exchanges.size(), c.exchanges) << c.message;
        // korvosim was set for three steps, so this end shows that the peer dropped the connection
        // before the run was complete.
        EXPECT_EQ(r.record.end, "peer-closed") << c.message;
    }
}

TEST(NodesRun, RandomIterationCountsAreDrawnPerStepAndConvergeOnTheLast)
{
    // The draws cannot be known beforehand, so the test reads them from the peer's output and then
    // checks the record against them.
    auto r = co_simulate({"--nodes", "1", "--steps", "6"}, {"-N", "1", "-c", "random:3", "-x"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.record.end, "done");
    std::vector<unsigned> drawn;
    const std::string prefix = "    iterations within this iter: ";
    for (const auto &line : netpeers_test::lines(r.out))
        if (line.compare(0, prefix.size(), prefix) == 0)
            drawn.push_back(static_cast<unsigned>(std::stoul(line.substr(prefix.size()))));
    /* one more draw for the step that the solver's ABORT ended */
    ASSERT_EQ(drawn.size(), 7u);
    // n runs on through the whole record while i restarts with each step. With draws 2 and 3, step
    // 0 owns exchanges 0 and 1, and step 1 owns 2 to 4.
    size_t n = 0;
    for (unsigned step = 0; step < 6; step++) {
        EXPECT_GE(drawn[step], 1u);
        EXPECT_LE(drawn[step], 3u);
        for (unsigned i = 0; i < drawn[step]; i++, n++) {
            ASSERT_LT(n, r.record.exchanges.size());
            const auto &x = r.record.exchanges[n];
            EXPECT_EQ(x.step, step);
            EXPECT_EQ(x.iter, i);
            // A draw of 1 makes a step's first iteration its last one too, so its single exchange
            // already carries the command to go on.
            EXPECT_EQ(x.cmd, i + 1 == drawn[step] ? "REGULAR_DATA_AND_GOTO_NEXT_STEP" : "REGULAR_DATA");
        }
    }
    // Catches exchanges beyond those the draws account for.
    EXPECT_EQ(n, r.record.exchanges.size());
}

TEST(NodesRun, ASolverThatRefusesTheCouplingEndsTheProgramWithStatus1)
{
    /* refused outright, and refused for a different node count */
    for (auto sim : std::vector<std::vector<std::string>>{{"--nodes", "2", "--refuse"}, {"--nodes", "3"}}) {
        // The peer asks for two nodes in both runs. The ABORT line is the same one that closes a
        // normal run; what tells a refusal apart is status 1 and a record without exchanges.
        auto r = co_simulate(sim, {"-N", "2"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find("got ABORT from peer\n"), std::string::npos);
        EXPECT_EQ(r.record.end, "refused");
        EXPECT_TRUE(r.record.exchanges.empty());
    }
}

TEST(NodesRun, AnInterruptLetsTheStepFinishAndEndsTheRunInOrder)
{
    for (int sig : {SIGINT, SIGTERM}) {
        /* Windows has no termination signal from outside: Wine simply ends
        ** the process on SIGTERM, so only the interrupt applies there. */
        if (sig == SIGTERM && korvo_test::windows_build())
            continue;
        // Fifty steps keep korvosim from reaching its own end before the signal takes effect.
        Sim sim({"--nodes", "1", "--steps", "50"});
        ASSERT_NE(sim.port(), 0);
        /* One second of sleep per iteration: the signal comes during the
        ** first iteration of step 0, once its listing shows. */
        Process peer("netpeer_nodes", {"-H", sim.url(), "-N", "1", "-c", "2", "-s", "1", "-v", "-x"});
        // Polls for up to about five seconds, and the ASSERT after it stops the test if the
        // listing never came.
        for (int i = 0; i < 500 && peer.out().find("node #0:") == std::string::npos; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_NE(peer.out().find("node #0:"), std::string::npos);
        peer.signal(sig);
        EXPECT_EQ(peer.wait(), 0) << sig;
        sim.wait(); /* the peer left early: not the run korvosim was set for */
        auto rec = parse_record(sim.record());
        // The two exchanges are the interrupted iteration 0 and iteration 1, which completes step
        // 0 because of -c 2. A third would mean that step 1 had begun.
        ASSERT_EQ(rec.exchanges.size(), 2u) << sig;
        EXPECT_EQ(rec.exchanges[1].step, 0u);
        EXPECT_EQ(rec.exchanges[1].cmd, "REGULAR_DATA_AND_GOTO_NEXT_STEP");
        EXPECT_EQ(rec.end, "peer-closed");
    }
}

TEST(NodesRun, ASecondInterruptEndsTheProcessAtOnce)
{
    Sim sim({"--nodes", "1", "--steps", "50"});
    ASSERT_NE(sim.port(), 0);
    // Three iterations with a second of sleep each leave room for both signals inside step 0.
    // Without -x the end of a step is a bare GOTO_NEXT_STEP, the command looked for at the end.
    Process peer("netpeer_nodes", {"-H", sim.url(), "-N", "1", "-c", "3", "-s", "1", "-v"});
    for (int i = 0; i < 500 && peer.out().find("node #0:") == std::string::npos; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_NE(peer.out().find("node #0:"), std::string::npos);
    peer.signal(SIGINT);
    // The pause gives the peer time to take the first signal; a second SIGINT sent while the first
    // is still pending would merge with it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    peer.signal(SIGINT);
    /* Natively the default action kills the process; a Windows program ends
    ** with the status its console handler gives. */
    int status = peer.wait();
    if (korvo_test::windows_build()) {
        EXPECT_NE(status, -1);
    } else {
        // The usual shell convention for death by a signal: SIGINT is 2, so 130 is expected.
        EXPECT_EQ(status, 128 + SIGINT);
    }
    sim.wait();
    /* the step was not finished */
    auto rec = parse_record(sim.record());
    for (const auto &x : rec.exchanges)
        EXPECT_NE(x.cmd, "GOTO_NEXT_STEP");
}

} // namespace
