/*
** test_fortran.cpp: the Fortran module korvo end to end: the programs
** ftn_serial (one process) and ftn_parallel (under mpirun) against
** korvosim.  Their loads are functions of the kinematics they received, so
** korvosim's record shows whether the module's pointers reach the right
** elements (shapes, matrix order, node numbers from 1) and whether every
** load arrived.
*/
#include "mpi_support.h"
#include "netpeers_support.h"

#include "kvc.h"

#include <gtest/gtest.h>

#include <sstream>

using mpi_test::count;
using netpeers_test::parse_record;
using netpeers_test::Record;
using netpeers_test::Sim;

namespace {

/* The numbers of a record item's value text. */
std::vector<double> numbers(const std::string &text)
{
    // Extraction stops at the first token that is not a number, so "1 2 3" gives {1, 2, 3} and an
    // empty text gives an empty vector. A caller that indexes the result has to check its size
    // first.
    std::istringstream in(text);
    std::vector<double> v;
    for (double d; in >> d;)
        v.push_back(d);
    return v;
}

// v is taken by value, so the caller's numbers stay as they were. The tests multiply by 2, which
// is exact in binary floating point, so the result can be compared with == and needs no tolerance.
std::vector<double> times(std::vector<double> v, double k)
{
    for (double &d : v)
        d *= k;
    return v;
}

/* Runs program (a path) with the port of a korvosim started with
** sim_options (recording what it sent, 2 steps) and the arguments after
** it; np 0 runs it alone, else under mpirun.  The record, parsed. */
Record run_against_sim(int np, const std::string &program, const std::vector<std::string> &sim_options,
                       const std::vector<std::string> &args, korvo_test::Result *result, std::string *text = nullptr,
                       int sim_status = 0)
{
    std::vector<std::string> so = {"--record-sent", "--timeout", "20", "--steps", "2"};
    so.insert(so.end(), sim_options.begin(), sim_options.end());
    // korvosim has to be up before the argument list is built, because its port is known only then
    // and becomes the program's first argument: {"nodal", "10"} is passed on as port, nodal, 10.
    Sim sim(so);
    EXPECT_NE(sim.port(), 0) << sim.err();
    std::vector<std::string> a = {std::to_string(sim.port())};
    a.insert(a.end(), args.begin(), args.end());
    *result = np == 0 ? korvo_test::run(program, a) : mpi_test::mpirun(np, program, a);
    // By now the program has run to its end, so this wait only collects korvosim's own exit
    // status. It also has to come before the record is read, so that the record holds the last
    // exchange and the end line. A test that expects korvosim to fail passes its status in
    // sim_status.
    EXPECT_EQ(sim.wait(), sim_status) << sim.err();
    if (text != nullptr)
        *text = sim.record();
    return parse_record(sim.record());
}

/* Every exchange of a two-iteration-per-step run: commands and loads. */
void expect_steps(const Record &rec, size_t exchanges)
{
    // A failed ASSERT in a helper leaves only the helper: the calling test goes on with whatever
    // exchanges there are. The size check still has to come first, since the loop below indexes up
    // to exchanges - 1.
    ASSERT_EQ(rec.exchanges.size(), exchanges);
    EXPECT_EQ(rec.end, "done");
    // With two iterations in a step, the even exchanges (0, 2) carry the plain command and the odd
    // ones (1, 3) close the step. Two steps therefore make the four exchanges the callers ask for.
    for (size_t n = 0; n < exchanges; n++)
        EXPECT_EQ(rec.exchanges[n].cmd, n % 2 ? "REGULAR_DATA_AND_GOTO_NEXT_STEP" : "REGULAR_DATA") << n;
}

TEST(FortranModule, SerialNodalLoadsReachTheSolverFromTheArraysThePointersShow)
{
    korvo_test::Result r;
    const Record rec = run_against_sim(0, KORVO_FTN_SERIAL, {"--nodes", "3", "--refnode", "--labels"}, {"nodal"}, &r);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // Both lines are searched for as one string, so they must follow each other directly and in
    // this order, not merely both appear.
    EXPECT_EQ(count(r.out, "ftn serial: 4 exchanges\nftn serial: the solver ended the run\n"), 1u) << r.out << r.err;
    expect_steps(rec, 4);
    for (const auto &x : rec.exchanges) {
        for (unsigned g = 0; g < 3; g++) {
            // The force has to be exactly twice the position sent for the same node. A pointer
            // with a wrong shape or offset would pair node g with another node's numbers and show
            // up here.
            EXPECT_EQ(numbers(x.get("node_f", g)), times(numbers(x.get("k_node_x", g)), 2)) << g;
            // The moment comes back as an unchanged copy of the angular velocity, so the two
            // record texts can be compared directly, without parsing.
            EXPECT_EQ(x.get("node_m", g), x.get("k_node_omega", g)) << g;
            EXPECT_EQ(x.get("node_label", g), x.get("k_node_label", g)) << g;
        }
        EXPECT_EQ(x.get("ref_f", 0), x.get("k_ref_x", 0));
        EXPECT_EQ(x.get("ref_m", 0), "1 2 3");
        EXPECT_EQ(x.get("ref_label", 0), x.get("k_ref_label", 0));
    }
}

TEST(FortranModule, SerialModalForcesReachTheSolver)
{
    korvo_test::Result r;
    const Record rec = run_against_sim(0, KORVO_FTN_SERIAL, {"--modes", "2", "--refnode"}, {"modal"}, &r);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(count(r.out, "ftn serial: the solver ended the run\n"), 1u) << r.out;
    expect_steps(rec, 4);
    for (const auto &x : rec.exchanges) {
        for (unsigned k = 0; k < 2; k++) {
            const std::vector<double> q = numbers(x.get("k_mode_q", k));
            // The size is asserted before q[0] is read, since a missing or unreadable value would
            // leave the vector empty.
            ASSERT_EQ(q.size(), 1u);
            // The offset depends on the mode, so exchanged modes are noticed: mode 0 must return q
            // + 10 and mode 1 must return q + 20.
            EXPECT_EQ(numbers(x.get("mode_p", k)), std::vector<double>{q[0] + 10.0 * (k + 1)}) << k;
        }
        EXPECT_EQ(x.get("ref_f", 0), x.get("k_ref_x", 0));
        EXPECT_EQ(x.get("ref_m", 0), "1 2 3");
    }
}

TEST(FortranModule, SerialConnectionFailureIsReported)
{
    // No korvosim is started here, so there is no record to look at; the program's exit status and
    // its one line of output are the whole evidence.
    const korvo_test::Result r = korvo_test::run(KORVO_FTN_SERIAL,
                                                 {std::to_string(korvo_test::unused_port()), "nodal", "0"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(count(r.out, "ftn serial: init failed: -1\n"), 1u) << r.out;
}

TEST(FortranModule, ThreeRanksWithSharedNodesGiveTheSolverEveryLoadSummed)
{
    korvo_test::Result r;
    const Record rec = run_against_sim(3, KORVO_FTN_PARALLEL, {"--nodes", "8", "--refnode", "--labels"}, {"8"}, &r);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // The ranks' lines can arrive in any order under mpirun, so each one is searched for by its
    // rank number instead of comparing the output as a whole.
    for (int rank = 0; rank < 3; rank++)
        EXPECT_EQ(count(r.out,
                        "ftn parallel: rank " + std::to_string(rank) + ": 4 exchanges, the solver ended the run\n"),
                  1u)
            << r.out << r.err;
    expect_steps(rec, 4);
    for (const auto &x : rec.exchanges) {
        for (unsigned g = 0; g < 8; g++) {
            // A node held by more than one rank gets loads from each holder. The sum that reaches
            // the solver must still be exactly twice the position, so a share lost or added twice
            // fails here.
            EXPECT_EQ(numbers(x.get("node_f", g)), times(numbers(x.get("k_node_x", g)), 2)) << g;
            // The moment's first component is the node's global number counted from 1, while the
            // record counts from 0: index 0 must show 1 and index 7 must show 8.
            EXPECT_EQ(numbers(x.get("node_m", g)), (std::vector<double>{g + 1.0, 0, 0})) << g;
            EXPECT_EQ(x.get("node_label", g), x.get("k_node_label", g)) << g;
        }
        EXPECT_EQ(x.get("ref_f", 0), "6 12 18");
        EXPECT_EQ(x.get("ref_m", 0), "0 0 0");
    }
}

TEST(FortranModule, SetUpIsQuietUnlessVerbose)
{
    const std::string ended = "ftn serial: 4 exchanges\nftn serial: the solver ended the run\n";
    korvo_test::Result r;
    run_against_sim(0, KORVO_FTN_SERIAL, {"--nodes", "3", "--refnode", "--labels"}, {"nodal"}, &r);
    // The output is compared whole, not searched, so one extra line from the library would fail
    // the test. The verbose run below is searched instead, because its other lines are not fixed
    // here.
    EXPECT_EQ(r.out, ended);
    EXPECT_EQ(r.err, "");
    run_against_sim(0, KORVO_FTN_SERIAL, {"--nodes", "3", "--refnode", "--labels"}, {"nodal", "10", "verbose"}, &r);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(count(r.out, "Socket connect succeeded\n"), 1u) << r.out;
    EXPECT_EQ(count(r.out, "got ABORT from peer\n"), 1u) << r.out;
    // Four exchanges give at least four command lines. The bound is open above because further
    // commands, such as the one that ends the run, may be printed as well.
    EXPECT_GE(count(r.out, "cmd from peer: "), 4u) << r.out;
    run_against_sim(3, KORVO_FTN_PARALLEL, {"--nodes", "8", "--refnode", "--labels"}, {"8"}, &r);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(count(r.out, "ftn parallel: "), 3u) << r.out; /* nothing but the ranks' own lines */
    // Three tagged lines and three line ends in all leave no room for an untagged line from any
    // rank.
    EXPECT_EQ(count(r.out, "\n"), 3u) << r.out;
}

TEST(FortranModule, RefusedNegotiationSaysWhatWasAsked)
{
    struct Case {
        const char *name;
        int np;
        std::string program;
        std::vector<std::string> sim, args;
        std::string out; /* the program's own line, on every rank */
        std::string asked;
    };
    const std::vector<Case> cases = {
        {"serial nodal",
         0,
         KORVO_FTN_SERIAL,
         {"--nodes", "3", "--refuse"},
         {"nodal"},
         "ftn serial: init failed: -1",
         "3 nodes, reference node, orientation matrix, labels (flag word 0x2216)"},
        {"serial modal",
         0,
         KORVO_FTN_SERIAL,
         {"--modes", "2", "--refuse"},
         {"modal"},
         "ftn serial: init failed: -1",
         "2 modes, reference node with orientation matrix (flag word 0x2005)"},
        {"partitioned nodal",
         3,
         KORVO_FTN_PARALLEL,
         {"--nodes", "8", "--refuse"},
         {"8"},
         ": init failed: 4",
         "8 nodes, reference node, orientation matrix, labels (flag word 0x2216)"},
    };
    for (const Case &c : cases) {
        korvo_test::Result r;
        const Record rec = run_against_sim(c.np, c.program, c.sim, c.args, &r);
        EXPECT_EQ(rec.end, "refused") << c.name;
        // The partitioned case's text leaves out the rank number, so one search finds the line of
        // all three ranks. np 0 means a single process, hence one line.
        EXPECT_EQ(count(r.out, c.out + "\n"), c.np == 0 ? 1u : 3u) << c.name << "\n" << r.out;
        EXPECT_EQ(count(r.out, "got ABORT"), 0u) << c.name << "\n" << r.out;
        // The explanation must appear once even with three ranks: all of them report the failure,
        // but only one may say what was asked.
        EXPECT_EQ(count(r.err, "korvo: the solver refused: " + c.asked + "\n"), 1u) << c.name << "\n" << r.err;
    }
}

TEST(FortranModule, SerialCallOutOfOrderIsRefusedAndTheRunGoesOnUnchanged)
{
    struct Case {
        const char *kind, *layout;
        std::string message; /* once on standard error */
    };
    const std::string no_motion_yet = "korvo: korvo_put_forces: no motion received yet (call korvo_get_motion first)\n";
    const std::vector<Case> cases = {
        {"early", "nodal", no_motion_yet},
        {"twice", "nodal", "korvo: korvo_put_forces: no motion received since the last korvo_put_forces\n"},
        {"again", "nodal",
         "korvo: korvo_get_motion: the motion received last has not been answered (call korvo_put_forces first)\n"},
        {"twice", "modal", "korvo: korvo_put_forces: no motion received since the last korvo_put_forces\n"},
    };
    for (const Case &c : cases) {
        const std::vector<std::string> sim = std::string(c.layout) == "nodal"
                                                 ? std::vector<std::string>{"--nodes", "3", "--refnode", "--labels"}
                                                 : std::vector<std::string>{"--modes", "2", "--refnode"};
        korvo_test::Result r;
        std::string plain, misordered;
        // This run without the extra call is the reference for the record. r is reused by the
        // second run, so its status has to be checked in between.
        run_against_sim(0, KORVO_FTN_SERIAL, sim, {c.layout}, &r, &plain);
        EXPECT_EQ(r.status, 0) << r.err;
        const Record rec = run_against_sim(0, KORVO_FTN_SERIAL, sim, {c.layout, "10", c.kind}, &r, &misordered);
        EXPECT_EQ(r.status, 0) << c.kind << " " << c.layout << "\n" << r.out << r.err;
        EXPECT_EQ(count(r.out, "ftn serial: " + std::string(c.kind) + " -1\n"), 1u) << r.out;
        EXPECT_EQ(count(r.out, "ftn serial: the solver ended the run\n"), 1u) << r.out;
        // Standard error is compared whole: the refusal is reported once and nothing else is said,
        // neither by the refused call nor by the rest of the run.
        EXPECT_EQ(r.err, c.message) << c.kind << " " << c.layout;
        /* the solver saw exactly the run without the extra call */
        EXPECT_EQ(misordered, plain) << c.kind << " " << c.layout;
        expect_steps(rec, 4);
    }
}

TEST(FortranModule, DefaultTimeoutWaitsForASolverThatListensLate)
{
    korvo_test::Result r;
    // korvosim begins to listen only after two seconds, so the first attempts to connect find
    // nobody. The run succeeds only if the default waiting time covers that delay and the
    // connection is tried again.
    const Record rec = run_against_sim(0, KORVO_FTN_SERIAL,
                                       {"--nodes", "3", "--refnode", "--labels", "--listen-delay", "2"},
                                       {"nodal", "default"}, &r);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    expect_steps(rec, 4);
}

TEST(FortranModule, AccessorsAndCallsOnCouplingsNeverSetUpOrDestroyedGiveNothing)
{
    const int port = korvo_test::unused_port();
    const korvo_test::Result r = mpi_test::mpirun(1, KORVO_FTN_MISUSE, {std::to_string(port)});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // These four endings are shared by the "never set up" and "destroyed" lines below: a destroyed
    // coupling must answer exactly as one that never existed.
    const std::string serial = ": count 0 cmd 0 x F r F ref F get -1 put -1\n";
    const std::string modal = ": count 0 q F ref F get -1 put -1\n";
    const std::string mpi_nodal = ": failure 7 nodes 0 number 0 local count 0 local cmd 0 local x F get -1 put -1\n";
    const std::string mpi_modal = ": failure 7 local count 0 local q F get -1 put -1\n";
    EXPECT_EQ(r.out, "ftn misuse: nodal never set up" + serial + "ftn misuse: mpi nodal never set up" + mpi_nodal +
                         "ftn misuse: modal never set up" + modal + "ftn misuse: mpi modal never set up" + mpi_modal +
                         "ftn misuse: nodal init, port beyond 65535: -1\n"
                         "ftn misuse: nodal destroyed" +
                         serial +
                         "ftn misuse: nodal init, -5 nodes: -1\n"
                         "ftn misuse: modal init, port 0: -1\n"
                         "ftn misuse: modal init, -1 modes: -1\n"
                         "ftn misuse: modal destroyed" +
                         modal +
                         "ftn misuse: mpi nodal init, port -1: -1\n"
                         "ftn misuse: its failure 1\n"
                         "ftn misuse: mpi nodal init, -5 nodes: -1\n"
                         "ftn misuse: mpi nodal destroyed" +
                         mpi_nodal +
                         "ftn misuse: mpi modal init, -2 modes: -1\n"
                         "ftn misuse: its failure 1\n"
                         "ftn misuse: mpi modal destroyed" +
                         mpi_modal + "ftn misuse: done\n");
    // Four kinds of coupling, each tried once before set-up and once after its release, make 8
    // refused calls of each sort. The port 65536 + port would become port again if it were cut to
    // 16 bits (105536 becomes 40000), so the range has to be checked on the full number.
    const std::vector<std::pair<std::string, size_t>> said = {
        {"korvo: korvo_get_motion: the coupling is not set up, or destroyed\n", 8},
        {"korvo: korvo_put_forces: the coupling is not set up, or destroyed\n", 8},
        {"korvo: korvo_nodal_init: port must be from 1 to 65535, not " + std::to_string(65536 + port) + "\n", 1},
        {"korvo: korvo_nodal_init: nodes must be 0 or more, not -5\n", 1},
        {"korvo: korvo_modal_init: port must be from 1 to 65535, not 0\n", 1},
        {"korvo: korvo_modal_init: modes must be 0 or more, not -1\n", 1},
        {"korvo: korvo_mpi_nodal_init: port must be from 1 to 65535, not -1\n", 1},
        {"korvo: korvo_mpi_nodal_init: nodes must be 0 or more, not -5\n", 1},
        {"korvo: korvo_mpi_modal_init: modes must be 0 or more, not -2\n", 1},
    };
    for (const auto &s : said)
        EXPECT_EQ(count(r.err, s.first), s.second) << s.first << "\n" << r.err;
    /* nothing tried to connect */
    EXPECT_EQ(count(r.err, "unable to connect"), 0u) << r.err;
}

TEST(FortranModule, ParallelBadNumberingFailsEveryRankWithOneMessageCountingFromOne)
{
    struct Case {
        const char *kind;
        std::string message; /* once on standard error */
    };
    // In each case rank 1 is the one with the wrong numbering. The limit in the last message is 10
    // although the run has 8 nodes, because it adds up what the ranks hold and a shared node
    // counts once for each holder.
    const std::vector<Case> cases = {
        {"short", "korvo: rank 1: global_number has 3 entries, fewer than its 4 nodes"},
        {"zero", "korvo: rank 1: global_number(1) is 0: global numbers count from 1"},
        {"twice", "kvc_mpi: rank 1: global number 5 of its node 2 is given twice on that rank"},
        {"beyond", "kvc_mpi: rank 1: global number 100 of its node 1 cannot be held: the ranks hold 10 nodes in all, "
                   "so the global numbers run from 1 to 10"},
    };
    for (const Case &c : cases) {
        const korvo_test::Result r = mpi_test::mpirun(3, KORVO_FTN_PARALLEL,
                                                      {std::to_string(korvo_test::unused_port()), "8", "0", c.kind});
        EXPECT_EQ(r.status, 1) << c.kind << "\n" << r.out << r.err;
        for (int rank = 0; rank < 3; rank++)
            EXPECT_EQ(count(r.out, "ftn parallel: rank " + std::to_string(rank) + ": init failed: 1\n"), 1u)
                << c.kind << "\n"
                << r.out;
        EXPECT_EQ(count(r.err, c.message + "\n"), 1u) << c.kind << "\n" << r.err;
        // Nothing listens on the port, so an attempt to connect would leave this message. Its
        // absence shows that the numbering is rejected before the root tries.
        EXPECT_EQ(count(r.err, "unable to connect"), 0u) << c.kind << "\n" << r.err;
    }
}

TEST(FortranModule, RankThatDestroysMidRunEndsTheRunOnEveryRank)
{
    korvo_test::Result r;
    // korvosim is expected to end with status 1, since its peer closes the connection before the
    // run is over. The Fortran program itself still ends with 0: the ranks notice the failure and
    // finish in order.
    const Record rec = run_against_sim(3, KORVO_FTN_PARALLEL, {"--nodes", "8", "--refnode", "--labels"},
                                       {"8", "10", "leave"}, &r, nullptr, 1);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(count(r.out, "ftn parallel: rank 1: left: 0\n"), 1u) << r.out;
    for (int rank : {0, 2})
        EXPECT_EQ(count(r.out, "ftn parallel: rank " + std::to_string(rank) + ": failed: 6\n"), 1u) << r.out;
    EXPECT_EQ(rec.end, "peer-closed");
    // Rank 1 leaves before the first exchange is complete, so the record must hold none, not even
    // a partly summed one.
    EXPECT_TRUE(rec.exchanges.empty());
}

TEST(FortranModule, RankWithoutNodesGivesAnEmptyNumbering)
{
    korvo_test::Result r;
    const Record rec = run_against_sim(3, KORVO_FTN_PARALLEL, {"--nodes", "2", "--refnode", "--labels"}, {"2"}, &r);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    for (int rank = 0; rank < 3; rank++)
        EXPECT_EQ(count(r.out,
                        "ftn parallel: rank " + std::to_string(rank) + ": 4 exchanges, the solver ended the run\n"),
                  1u)
            << r.out << r.err;
    expect_steps(rec, 4);
    for (const auto &x : rec.exchanges) {
        for (unsigned g = 0; g < 2; g++) {
            EXPECT_EQ(numbers(x.get("node_f", g)), times(numbers(x.get("k_node_x", g)), 2)) << g;
            EXPECT_EQ(numbers(x.get("node_m", g)), (std::vector<double>{g + 1.0, 0, 0})) << g;
        }
        // The total is the same as with 8 nodes: the reference node's force is summed over the
        // ranks and does not depend on how many nodes they hold.
        EXPECT_EQ(x.get("ref_f", 0), "6 12 18");
    }
}

TEST(FortranModule, OrientationConversionsAreTheLibrarysWithMatricesByRowAndColumn)
{
    const korvo_test::Result r = korvo_test::run(KORVO_FTN_ROT, {});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    /* what ftn_rot converts, as it gives it */
    const double pi = 3.141592653589793;
    // A quarter turn about z, a half turn about x (where the vector and its opposite give the same
    // matrix), a general rotation, and no rotation, which has no axis. The order has to match the
    // program's output, which is read line by line.
    const double thetas[4][3] = {{0, 0, pi / 2}, {pi, 0, 0}, {0.3, -0.2, 0.9}, {0, 0, 0}};
    // The second set has its middle angle at a quarter turn, where the first and third angles
    // cannot be told apart from the matrix. These sets are therefore converted only towards the
    // matrix and not back.
    const double eulers[3][3] = {{pi / 2, 0, 0}, {0.3, pi / 2, -0.4}, {-0.5, 0.25, 1.5}};
    std::vector<std::pair<std::string, std::vector<double>>> want;
    for (const auto &t : thetas) {
        std::vector<double> m(9), v(3), e(3);
        kvc_rot_theta_to_mat(t, m.data());
        kvc_rot_mat_to_theta(m.data(), v.data());
        kvc_rot_mat_to_euler123(m.data(), e.data());
        want.push_back({"theta_to_mat", m});
        want.push_back({"mat_to_theta", v});
        want.push_back({"mat_to_euler123", e});
    }
    for (const auto &a : eulers) {
        std::vector<double> m(9);
        kvc_rot_euler123_to_mat(a, m.data());
        want.push_back({"euler123_to_mat", m});
    }
    std::istringstream out(r.out);
    std::string line;
    for (const auto &w : want) {
        ASSERT_TRUE(std::getline(out, line)) << r.out;
        // The 10 is the nine characters of "ftn rot: " plus the blank after the name: for
        // theta_to_mat, 12 characters long, the numbers start at position 22.
        EXPECT_EQ(line.substr(0, 10 + w.first.size()), "ftn rot: " + w.first + " ") << line;
        // The comparison is exact, so the program has to print enough digits for each number to
        // read back as the same double.
        EXPECT_EQ(numbers(line.substr(10 + w.first.size())), w.second) << line;
    }
    /* a quarter turn about z takes x to y: element (2, 1) from 1 is 1 */
    ASSERT_TRUE(std::getline(out, line));
    // A transposed matrix would give the same two numbers with their signs exchanged, -1.0 and
    // 1.0, so this line fixes which index is the row.
    EXPECT_EQ(line, "ftn rot: quarter turn about z: r(2, 1) r(1, 2) 1.0 -1.0");
}

TEST(FortranModule, ParallelSetUpFailureReachesEveryRank)
{
    /* nothing listens: the root cannot connect, every rank hears of it */
    const korvo_test::Result r = mpi_test::mpirun(3, KORVO_FTN_PARALLEL,
                                                  {std::to_string(korvo_test::unused_port()), "5", "0"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    // Failure 2 is a connection that could not be made, as opposed to the 1 of a rejected
    // numbering. Only the root tries to connect, so the other two ranks can know the result only
    // from it.
    for (int rank = 0; rank < 3; rank++)
        EXPECT_EQ(count(r.out, "ftn parallel: rank " + std::to_string(rank) + ": init failed: 2\n"), 1u) << r.out;
}

} // namespace
