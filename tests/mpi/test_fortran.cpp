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
    std::istringstream in(text);
    std::vector<double> v;
    for (double d; in >> d;)
        v.push_back(d);
    return v;
}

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
                       const std::vector<std::string> &args, korvo_test::Result *result)
{
    std::vector<std::string> so = {"--record-sent", "--timeout", "20", "--steps", "2"};
    so.insert(so.end(), sim_options.begin(), sim_options.end());
    Sim sim(so);
    EXPECT_NE(sim.port(), 0) << sim.err();
    std::vector<std::string> a = {std::to_string(sim.port())};
    a.insert(a.end(), args.begin(), args.end());
    *result = np == 0 ? korvo_test::run(program, a) : mpi_test::mpirun(np, program, a);
    EXPECT_EQ(sim.wait(), 0) << sim.err();
    return parse_record(sim.record());
}

/* Every exchange of a two-iteration-per-step run: commands and loads. */
void expect_steps(const Record &rec, size_t exchanges)
{
    ASSERT_EQ(rec.exchanges.size(), exchanges);
    EXPECT_EQ(rec.end, "done");
    for (size_t n = 0; n < exchanges; n++)
        EXPECT_EQ(rec.exchanges[n].cmd, n % 2 ? "REGULAR_DATA_AND_GOTO_NEXT_STEP" : "REGULAR_DATA") << n;
}

TEST(FortranModule, SerialNodalLoadsReachTheSolverFromTheArraysThePointersShow)
{
    korvo_test::Result r;
    const Record rec =
        run_against_sim(0, KORVO_FTN_SERIAL, {"--nodes", "3", "--refnode", "--labels"}, {"nodal"}, &r);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(count(r.out, "ftn serial: 4 exchanges\nftn serial: the solver ended the run\n"), 1u) << r.out << r.err;
    expect_steps(rec, 4);
    for (const auto &x : rec.exchanges) {
        for (unsigned g = 0; g < 3; g++) {
            EXPECT_EQ(numbers(x.get("node_f", g)), times(numbers(x.get("k_node_x", g)), 2)) << g;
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
            ASSERT_EQ(q.size(), 1u);
            EXPECT_EQ(numbers(x.get("mode_p", k)), std::vector<double>{q[0] + 10.0 * (k + 1)}) << k;
        }
        EXPECT_EQ(x.get("ref_f", 0), x.get("k_ref_x", 0));
        EXPECT_EQ(x.get("ref_m", 0), "1 2 3");
    }
}

TEST(FortranModule, SerialConnectionFailureIsReported)
{
    const korvo_test::Result r =
        korvo_test::run(KORVO_FTN_SERIAL, {std::to_string(korvo_test::unused_port()), "nodal", "0"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(count(r.out, "ftn serial: init failed: -1\n"), 1u) << r.out;
}

TEST(FortranModule, ThreeRanksWithSharedNodesGiveTheSolverEveryLoadSummed)
{
    korvo_test::Result r;
    const Record rec =
        run_against_sim(3, KORVO_FTN_PARALLEL, {"--nodes", "8", "--refnode", "--labels"}, {"8"}, &r);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    for (int rank = 0; rank < 3; rank++)
        EXPECT_EQ(count(r.out, "ftn parallel: rank " + std::to_string(rank) +
                                   ": 4 exchanges, the solver ended the run\n"),
                  1u)
            << r.out << r.err;
    expect_steps(rec, 4);
    for (const auto &x : rec.exchanges) {
        for (unsigned g = 0; g < 8; g++) {
            EXPECT_EQ(numbers(x.get("node_f", g)), times(numbers(x.get("k_node_x", g)), 2)) << g;
            EXPECT_EQ(numbers(x.get("node_m", g)), (std::vector<double>{g + 1.0, 0, 0})) << g;
            EXPECT_EQ(x.get("node_label", g), x.get("k_node_label", g)) << g;
        }
        EXPECT_EQ(x.get("ref_f", 0), "6 12 18");
        EXPECT_EQ(x.get("ref_m", 0), "0 0 0");
    }
}

TEST(FortranModule, ParallelSetUpFailureReachesEveryRank)
{
    /* nothing listens: the root cannot connect, every rank hears of it */
    const korvo_test::Result r =
        mpi_test::mpirun(3, KORVO_FTN_PARALLEL, {std::to_string(korvo_test::unused_port()), "5", "0"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    for (int rank = 0; rank < 3; rank++)
        EXPECT_EQ(count(r.out, "ftn parallel: rank " + std::to_string(rank) + ": init failed: 2\n"), 1u) << r.out;
}

} // namespace
