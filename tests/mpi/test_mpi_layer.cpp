/*
** test_mpi_layer.cpp: the partitioned layer (kvc_mpi) end to end, through
** the kvc_mpi_driver program under mpirun against korvosim.
**
** Each rank of the driver writes what it received in korvosim's own record
** format, so a test can hold every rank's share of an exchange against what
** korvosim sent; the driver's loads name their origin (a node's force is
** its position, its moment is its global index, rank and local index), so
** korvosim's record shows whether each load came back to the right node.
** Every failure must reach every rank with the same result.
*/
#include "mpi_support.h"
#include "netpeers_support.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

using mpi_test::count;
using mpi_test::mpirun;
using netpeers_test::parse_record;
using netpeers_test::Record;
using netpeers_test::Sim;

namespace {

/* What one rank of the driver wrote. */
struct RankFile {
    std::vector<std::string> results; /* "init 0 failure 0", "motion 1 failure 0", ... */
    std::string keepalive;            /* the root's: "on idle interval count" of its socket */
    long peak_kb = -1;                /* nodal: its peak memory after the set-up */
    Record received;                  /* its share of every exchange */
};

/* One driver run against korvosim. */
struct DriverRun {
    korvo_test::Result mpi;      /* mpirun's status and output */
    int sim_status = -1;         /* korvosim's, -1 without korvosim */
    std::string sim_record;      /* what korvosim recorded, as it wrote it */
    Record record;               /* the same, parsed */
    std::vector<RankFile> ranks; /* what each rank wrote */
};

RankFile read_rank(const std::string &path)
{
    RankFile f;
    std::string rest;
    for (const std::string &line : netpeers_test::lines(korvo_test::read_file(path))) {
        if (line.compare(0, 7, "result ") == 0)
            f.results.push_back(line.substr(7));
        else if (line.compare(0, 10, "keepalive ") == 0)
            f.keepalive = line.substr(10);
        else if (line.compare(0, 12, "peak-memory ") == 0)
            f.peak_kb = std::stol(line.substr(12));
        else
            rest += line + "\n";
    }
    f.received = parse_record(rest);
    return f;
}

/* Runs the driver on np ranks with options; with sim_options non-empty
** against korvosim (recording what it sent), else towards a closed port. */
DriverRun drive(int np, const std::vector<std::string> &sim_options, const std::vector<std::string> &options)
{
    korvo_test::TempDir dir;
    DriverRun d;
    std::vector<std::string> args = {"--out", dir.path()};
    args.insert(args.end(), options.begin(), options.end());
    if (sim_options.empty()) {
        args.insert(args.end(), {"--port", std::to_string(korvo_test::unused_port())});
        d.mpi = mpirun(np, mpi_test::driver_path(), args);
    } else {
        std::vector<std::string> so = {"--record-sent", "--timeout", "20", "--steps", "2"};
        so.insert(so.end(), sim_options.begin(), sim_options.end());
        Sim sim(so);
        EXPECT_NE(sim.port(), 0) << sim.err();
        args.insert(args.end(), {"--port", std::to_string(sim.port())});
        d.mpi = mpirun(np, mpi_test::driver_path(), args);
        d.sim_status = sim.wait();
        d.sim_record = sim.record();
        d.record = parse_record(d.sim_record);
    }
    for (int r = 0; r < np; r++)
        d.ranks.push_back(read_rank(dir.file("rank" + std::to_string(r) + ".txt")));
    return d;
}

/* "v1 v2 v3" as korvosim writes reals. */
std::string vals(std::initializer_list<double> v)
{
    std::ostringstream s;
    s.precision(17);
    const char *sep = "";
    for (double d : v) {
        s << sep << d;
        sep = " ";
    }
    return s.str();
}

/* The kinematics items ("k_...") of an exchange, as "item index values". */
std::multiset<std::string> sent_items(const netpeers_test::Exchange &x, const std::string &prefix)
{
    std::multiset<std::string> s;
    for (const auto &d : x.data)
        if (d.first.compare(0, prefix.size(), prefix) == 0)
            s.insert(d.first + " " + d.second);
    return s;
}

/* The results of a run to the solver's orderly end, and the refused
** receive after it. */
const std::vector<std::string> orderly_end = {"init 0 failure 0", "motion 1 failure 0", "after -1 failure 7"};

/* Every rank ran init and the exchanges to the solver's end. */
void expect_full_run(const DriverRun &d)
{
    EXPECT_EQ(d.mpi.status, 0) << d.mpi.err;
    EXPECT_EQ(d.sim_status, 0) << d.mpi.err;
    EXPECT_EQ(d.record.end, "done");
    for (size_t r = 0; r < d.ranks.size(); r++)
        EXPECT_EQ(d.ranks[r].results, orderly_end) << "rank " << r << "\n" << d.mpi.err;
}

/*
** Every rank got exactly its nodes' kinematics and the reference node's,
** and every load came back to its node: each rank's items are among what
** korvosim sent, the ranks' node items together are all of them, and the
** loads korvosim received are those the owning rank wrote.
*/
void expect_partitioned(const DriverRun &d, bool refnode, bool moments)
{
    const int np = static_cast<int>(d.ranks.size());
    const double s = np * (np + 1) / 2.0;
    ASSERT_FALSE(d.record.exchanges.empty());
    for (size_t n = 0; n < d.record.exchanges.size(); n++) {
        const auto &x = d.record.exchanges[n];
        const std::multiset<std::string> nodes = sent_items(x, "k_node_"), ref = sent_items(x, "k_ref_");
        std::multiset<std::string> all;
        std::map<std::string, int> owner; /* global index -> rank */
        for (int r = 0; r < np; r++) {
            ASSERT_EQ(d.ranks[r].received.exchanges.size(), d.record.exchanges.size()) << "rank " << r;
            const auto &mine = d.ranks[r].received.exchanges[n];
            EXPECT_EQ(mine.cmd, "REGULAR_DATA"); /* the command the solver sent */
            EXPECT_EQ(sent_items(mine, "k_ref_"), ref) << "rank " << r << " exchange " << n;
            for (const std::string &item : sent_items(mine, "k_node_")) {
                EXPECT_EQ(nodes.count(item), 1u) << "rank " << r << " got " << item;
                all.insert(item);
            }
            for (const auto &dd : mine.data)
                if (dd.first == "k_node_x")
                    owner[dd.second.substr(0, dd.second.find(' '))] = r;
        }
        EXPECT_EQ(all, nodes) << "exchange " << n;
        for (const auto &o : owner) {
            const unsigned g = static_cast<unsigned>(std::stoul(o.first));
            EXPECT_EQ(x.get("node_f", g), x.get("k_node_x", g)) << "node " << g;
            if (moments) {
                const std::string m = x.get("node_m", g);
                EXPECT_EQ(m.substr(0, m.rfind(' ')), vals({static_cast<double>(g), static_cast<double>(o.second)}))
                    << "node " << g;
            }
            if (!x.get("k_node_label", g).empty()) {
                EXPECT_EQ(x.get("node_label", g), x.get("k_node_label", g));
            }
        }
        if (refnode) {
            EXPECT_EQ(x.get("ref_f", 0), vals({s, 2 * s, 3 * s}));
            EXPECT_EQ(x.get("ref_m", 0), vals({4 * s, 5 * s, 6 * s}));
        }
    }
}

/* A partition: ranks, node order and counts, and the layout. */
struct Partition {
    const char *name;
    int np;
    std::vector<std::string> sim;    /* korvosim's layout */
    std::vector<std::string> driver; /* the driver's layout and order */
    bool refnode, moments;
};

class MpiLayerPartition : public ::testing::TestWithParam<Partition> {};

TEST_P(MpiLayerPartition, EveryRankGetsItsOwnNodesAndEveryLoadComesBackToItsNode)
{
    const Partition &p = GetParam();
    const DriverRun d = drive(p.np, p.sim, p.driver);
    expect_full_run(d);
    expect_partitioned(d, p.refnode, p.moments);
}

const std::vector<std::string> largest = {"--refnode", "--labels", "--accels"};

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

INSTANTIATE_TEST_SUITE_P(
    Partitions, MpiLayerPartition,
    ::testing::Values(
        Partition{"DefaultOrderEmptyMiddleRank", 3, with({"--nodes", "7"}, largest),
                  with({"--nodes", "7", "--counts", "4,0,3", "--data-and-next"}, largest), true, true},
        /* the empty rank gives no index array while the others give theirs */
        Partition{"GivenOrderEmptyMiddleRank", 3, with({"--nodes", "7"}, largest),
                  with({"--nodes", "7", "--counts", "4,0,3", "--order", "given", "--data-and-next"}, largest), true,
                  true},
        /* every node its own run: more runs than travel one by one */
        Partition{"ReversedPacked", 2, with({"--nodes", "41"}, largest),
                  with({"--nodes", "41", "--order", "reverse", "--data-and-next"}, largest), true, true},
        Partition{"CyclicFewNodes",
                  4,
                  with({"--nodes", "8", "--rot", "theta"}, {"--labels"}),
                  {"--nodes", "8", "--order", "cyclic", "--rot", "theta", "--labels", "--data-and-next"},
                  false,
                  true},
        /* the root's nodes one slice (its arrays are the whole record's),
        ** the others' scattered (messages, not shared memory) */
        Partition{"RootSliceOthersScattered", 3, with({"--nodes", "10"}, largest),
                  with({"--nodes", "10", "--order", "mixed", "--data-and-next"}, largest), true, true},
        /* MPI's own wait instead of the pausing one */
        Partition{"BusyWaitDefaultOrder", 3, with({"--nodes", "7"}, largest),
                  with({"--nodes", "7", "--busy-wait", "--data-and-next"}, largest), true, true},
        Partition{"CyclicPacked",
                  4,
                  {"--nodes", "80", "--rot", "none", "--refnode", "--ref-rot", "mat"},
                  {"--nodes", "80", "--order", "cyclic", "--rot", "none", "--refnode", "--data-and-next"},
                  true,
                  false},
        Partition{"SwappedSlicesUneven",
                  3,
                  {"--nodes", "10", "--rot", "euler123", "--accels"},
                  {"--nodes", "10", "--order", "swapped", "--rot", "euler123", "--accels", "--data-and-next"},
                  false,
                  true},
        Partition{"LastRankIsRoot", 3, with({"--nodes", "5"}, largest),
                  with({"--nodes", "5", "--root", "2", "--order", "reverse", "--data-and-next"}, largest), true, true},
        Partition{"OneRank", 1, with({"--nodes", "3"}, largest),
                  with({"--nodes", "3", "--order", "reverse", "--data-and-next"}, largest), true, true}),
    [](const ::testing::TestParamInfo<Partition> &i) { return std::string(i.param.name); });

/* What korvosim records for the serial netpeer_nodes with its built-in
** loads, c iterations per step, data and next. */
std::string serial_record(const std::vector<std::string> &sim_options, const std::vector<std::string> &peer_options)
{
    std::vector<std::string> so = {"--record-sent", "--timeout", "20", "--steps", "2"};
    so.insert(so.end(), sim_options.begin(), sim_options.end());
    Sim sim(so);
    EXPECT_NE(sim.port(), 0) << sim.err();
    std::vector<std::string> args = {"-H", sim.url(), "-s", "0", "-c", "2", "-x"};
    args.insert(args.end(), peer_options.begin(), peer_options.end());
    const korvo_test::Result r = korvo_test::run("netpeer_nodes", args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(sim.wait(), 0);
    return sim.record();
}

TEST(MpiLayer, SharedNodesReachEveryHolderAndTheirLoadsAreSummedAsTheSerialPeerSendsThem)
{
    struct Layout {
        const char *name;
        std::vector<std::string> sim, peer, driver;
        unsigned overlap;
    };
    const std::vector<Layout> layouts = {
        {"largest", with({"--nodes", "9"}, largest), {"-N", "9", "-r", "-l", "-a"}, with({"--nodes", "9"}, largest), 1},
        {"theta, two shared",
         {"--nodes", "11", "--rot", "theta", "--labels"},
         {"-N", "11", "-R", "theta", "-l"},
         {"--nodes", "11", "--rot", "theta", "--labels"},
         2},
        /* more shared nodes than a slice holds: the whole next slice */
        {"whole slices", {"--nodes", "6", "--refnode"}, {"-N", "6", "-r"}, {"--nodes", "6", "--refnode"}, 3},
        /* every node its own run: the blocks travel packed */
        {"reversed, packed",
         with({"--nodes", "70"}, largest),
         {"-N", "70", "-r", "-l", "-a"},
         with({"--nodes", "70", "--order", "reverse"}, largest),
         4},
    };
    for (const Layout &l : layouts) {
        const std::string serial = serial_record(l.sim, l.peer);
        ASSERT_NE(serial.find("end done"), std::string::npos) << serial;
        for (int np = 2; np <= 4; np++) {
            const DriverRun d = drive(np, l.sim,
                                      with(l.driver, {"--overlap", std::to_string(l.overlap), "--loads", "serial",
                                                      "--data-and-next"}));
            expect_full_run(d);
            EXPECT_EQ(d.sim_record, serial) << l.name << ", " << np << " ranks";
            /* every holder got the kinematics of each of its nodes */
            for (size_t n = 0; n < d.record.exchanges.size(); n++) {
                const std::multiset<std::string> sent = sent_items(d.record.exchanges[n], "k_node_");
                std::set<std::string> all;
                size_t held = 0;
                for (int r = 0; r < np; r++) {
                    for (const std::string &item : sent_items(d.ranks[r].received.exchanges.at(n), "k_node_")) {
                        EXPECT_EQ(sent.count(item), 1u) << l.name << ", rank " << r << " got " << item;
                        all.insert(item);
                        held++;
                    }
                }
                EXPECT_EQ(all, std::set<std::string>(sent.begin(), sent.end())) << l.name << ", " << np << " ranks";
                EXPECT_GT(held, sent.size()) << l.name << ", " << np << " ranks: no node was shared";
            }
        }
    }
}

TEST(MpiLayer, ModalForcesAreSummedAndEveryRankGetsEveryCoordinate)
{
    const DriverRun d = drive(3, {"--modes", "4", "--refnode"}, {"--modes", "4", "--refnode", "--data-and-next"});
    expect_full_run(d);
    ASSERT_EQ(d.record.exchanges.size(), 4u);
    for (size_t n = 0; n < d.record.exchanges.size(); n++) {
        const auto &x = d.record.exchanges[n];
        for (int r = 0; r < 3; r++)
            EXPECT_EQ(sent_items(d.ranks[r].received.exchanges[n], "k_"), sent_items(x, "k_")) << "rank " << r;
        for (unsigned k = 0; k < 4; k++)
            EXPECT_EQ(x.get("mode_p", k), vals({6.0 * (k + 1)})) << "mode " << k;
        EXPECT_EQ(x.get("ref_f", 0), vals({6, 12, 18}));
        EXPECT_EQ(x.get("ref_m", 0), vals({24, 30, 36}));
    }
}

TEST(MpiLayer, ConvergenceWithoutDataAndNextGathersNothing)
{
    const DriverRun d = drive(2, {"--nodes", "3", "--refnode"}, {"--nodes", "3", "--refnode", "--iters", "3"});
    expect_full_run(d);
    ASSERT_EQ(d.record.exchanges.size(), 6u);
    for (size_t n = 0; n < 6; n++)
        EXPECT_EQ(d.record.exchanges[n].cmd, n % 3 == 2 ? "GOTO_NEXT_STEP" : "REGULAR_DATA") << n;
}

/* Every rank's results, which must be the same. */
void expect_everywhere(const DriverRun &d, const std::vector<std::string> &results, int except_rank = -1)
{
    for (size_t r = 0; r < d.ranks.size(); r++)
        if (static_cast<int>(r) != except_rank) {
            EXPECT_EQ(d.ranks[r].results, results) << "rank " << r << "\n" << d.mpi.err;
        }
}

TEST(MpiLayer, OneRanksBadArgumentFailsTheSetUpOnEveryRankBeforeAnyConnection)
{
    struct Case {
        const char *bad;
        std::vector<std::string> layout;
        std::string message; /* on standard error, once */
    };
    const std::string beyond = " of its node 0 cannot be held: the ranks hold 9 nodes in all, so the global "
                               "indices run from 0 to 8";
    const std::vector<Case> cases = {
        {"index-range", {"--order", "given"}, "rank 1: global index 9" + beyond},
        /* refused before the root sizes anything by it */
        {"index-huge", {"--order", "given"}, "rank 1: global index 200000000" + beyond},
        {"index-gap", {"--order", "given"}, "global index 3 is held by no rank (the largest index given is 8)"},
        {"index-twice", {"--order", "given"}, "rank 1: global index 3 of its node 1 is given twice on that rank"},
        {"no-index", {"--order", "given"}, "rank 1: 3 nodes without global indices, while other ranks give theirs"},
        {"refnode", {}, "the ranks disagree on the root or the layout of the coupling"},
        {"root", {}, "the ranks disagree on the root or the layout of the coupling"},
        {"record", {}, "no record given"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> opts = {"--nodes", "9", "--bad", c.bad, "--bad-rank", "1"};
        opts.insert(opts.end(), c.layout.begin(), c.layout.end());
        const DriverRun d = drive(3, {}, opts);
        EXPECT_EQ(d.mpi.status, 0) << c.bad << "\n" << d.mpi.err;
        expect_everywhere(d, {"init -1 failure 1"}, std::string(c.bad) == "record" ? 1 : -1);
        EXPECT_EQ(d.ranks[1].results.size(), 1u);
        EXPECT_EQ(count(d.mpi.err, "kvc_mpi: " + c.message), 1u) << c.bad << "\n" << d.mpi.err;
        EXPECT_EQ(count(d.mpi.out, "Initialising Winsock"), 0u) << c.bad; /* the root never connected */
        /* no table as large as an index: 1.6 GB for index-huge */
        for (const RankFile &f : d.ranks)
            EXPECT_LT(f.peak_kb, 500000) << c.bad;
    }
}

TEST(MpiLayer, RanksOutOfStepFailEveryRankAndTheSolverSeesTheConnectionClose)
{
    for (const char *bad : {"last", "call"}) {
        const DriverRun d = drive(3, {"--nodes", "6", "--refnode"},
                                  {"--nodes", "6", "--refnode", "--bad", bad, "--bad-rank", "2"});
        EXPECT_EQ(d.mpi.status, 0) << bad << "\n" << d.mpi.err;
        for (size_t r = 0; r < 3; r++) {
            ASSERT_EQ(d.ranks[r].results.size(), 3u) << bad << " rank " << r;
            EXPECT_EQ(d.ranks[r].results[0], "init 0 failure 0");
            EXPECT_NE(d.ranks[r].results[1].find("-1 failure 6"), std::string::npos) << bad << " rank " << r;
            EXPECT_EQ(d.ranks[r].results[2], "after -1 failure 7");
        }
        EXPECT_EQ(count(d.mpi.err, "kvc_mpi: the ranks are not in step"), 1u) << d.mpi.err;
        EXPECT_EQ(d.record.end, "peer-closed") << bad;
    }
}

TEST(MpiLayer, RankReleasingMidRunEndsItOnEveryRankInsteadOfLeavingThemWaiting)
{
    struct Case {
        const char *name;
        std::vector<std::string> layout; /* korvosim's and the driver's */
        std::vector<std::string> order;  /* the driver's node order */
        int leaver;
    };
    const std::vector<Case> cases = {
        {"nodal, a rank that is not the root", {"--nodes", "6", "--refnode"}, {}, 2},
        {"nodal, the root", {"--nodes", "6", "--refnode"}, {}, 0},
        {"nodal, blocks packed", {"--nodes", "40", "--labels"}, {"--order", "reverse"}, 1},
        {"modal", {"--modes", "3", "--refnode"}, {}, 1},
    };
    for (const Case &c : cases) {
        const DriverRun d = drive(3, c.layout,
                                  with(with(c.layout, c.order),
                                       {"--bad", "destroy", "--bad-rank", std::to_string(c.leaver)}));
        EXPECT_EQ(d.mpi.status, 0) << c.name << "\n" << d.mpi.err;
        for (int r = 0; r < 3; r++) {
            const std::vector<std::string> want = {"init 0 failure 0",
                                                   r == c.leaver ? "destroy 0" : "motion -1 failure 6",
                                                   "after -1 failure 7"};
            EXPECT_EQ(d.ranks[r].results, want) << c.name << ", rank " << r << "\n" << d.mpi.err;
            EXPECT_TRUE(d.ranks[r].received.exchanges.empty()) << c.name << ", rank " << r;
        }
        EXPECT_EQ(count(d.mpi.err, "kvc_mpi: the ranks are not in step: some release the coupling while others go "
                                   "on with the run\n"),
                  1u)
            << c.name << "\n"
            << d.mpi.err;
        EXPECT_EQ(d.record.end, "peer-closed") << c.name;
    }
}

TEST(MpiLayer, OrderlyEndAndCutLinkGiveTheirOwnResultsOnEveryRank)
{
    struct Case {
        const char *name;
        std::vector<std::string> sim, driver;
        std::string end;                  /* korvosim's end of the run */
        std::vector<std::string> results; /* on every rank */
        size_t exchanges;                 /* each rank's */
    };
    const std::vector<std::string> cut = {"init 0 failure 0", "motion -1 failure 5", "after -1 failure 7"};
    const std::vector<Case> cases = {
        {"nodal orderly end",
         {"--nodes", "10", "--refnode"},
         {"--nodes", "10", "--refnode", "--data-and-next"},
         "done",
         orderly_end,
         4},
        {"nodal cut link",
         {"--nodes", "10", "--refnode", "--close-mid-block", "--fault-step", "1"},
         {"--nodes", "10", "--refnode", "--data-and-next"},
         "cut",
         cut,
         2},
        {"modal orderly end",
         {"--modes", "3", "--refnode"},
         {"--modes", "3", "--refnode", "--data-and-next"},
         "done",
         orderly_end,
         4},
        {"modal cut link",
         {"--modes", "3", "--close-mid-block", "--fault-step", "1"},
         {"--modes", "3", "--data-and-next"},
         "cut",
         cut,
         2},
    };
    for (const Case &c : cases) {
        const DriverRun d = drive(4, c.sim, c.driver);
        EXPECT_EQ(d.mpi.status, 0) << c.name << "\n" << d.mpi.err;
        EXPECT_EQ(d.record.end, c.end) << c.name;
        for (size_t r = 0; r < d.ranks.size(); r++) {
            EXPECT_EQ(d.ranks[r].results, c.results) << c.name << ", rank " << r << "\n" << d.mpi.err;
            EXPECT_EQ(d.ranks[r].received.exchanges.size(), c.exchanges) << c.name << ", rank " << r;
        }
        /* the call after the end is refused, once, before anything is sent */
        EXPECT_EQ(count(d.mpi.err, "kvc_mpi: kvc_mpi_"), 1u) << c.name << "\n" << d.mpi.err;
        EXPECT_EQ(count(d.mpi.err, "_get_motion: the run has ended\n"), 1u) << c.name << "\n" << d.mpi.err;
    }
}

TEST(MpiLayer, CallOutOfOrderIsRefusedOnEveryRankAndTheRunGoesOnUnchanged)
{
    struct Case {
        const char *kind;
        std::vector<std::string> layout; /* korvosim's and the driver's */
        std::string message;             /* once on standard error */
    };
    const std::string nodal_put =
        "kvc_mpi: kvc_mpi_nodal_put_forces: no motion received since the set-up or the last loads sent\n";
    const std::vector<Case> cases = {
        {"early", {"--nodes", "6", "--refnode", "--labels"}, nodal_put},
        {"twice", {"--nodes", "6", "--refnode", "--labels"}, nodal_put},
        {"again",
         {"--nodes", "6", "--refnode", "--labels"},
         "kvc_mpi: kvc_mpi_nodal_get_motion: the loads of the last motion are not sent yet\n"},
        {"twice",
         {"--modes", "3", "--refnode"},
         "kvc_mpi: kvc_mpi_modal_put_forces: no motion received since the set-up or the last loads sent\n"},
        {"again",
         {"--modes", "3"},
         "kvc_mpi: kvc_mpi_modal_get_motion: the loads of the last motion are not sent yet\n"},
    };
    for (const Case &c : cases) {
        const std::vector<std::string> driver = with(c.layout, {"--data-and-next"});
        const DriverRun plain = drive(3, c.layout, driver);
        expect_full_run(plain);
        const DriverRun d = drive(3, c.layout, with(driver, {"--misorder", c.kind}));
        EXPECT_EQ(d.mpi.status, 0) << c.kind << "\n" << d.mpi.err;
        EXPECT_EQ(d.sim_status, 0) << c.kind;
        /* the solver saw exactly the run without the extra call */
        EXPECT_EQ(d.sim_record, plain.sim_record) << c.kind;
        std::vector<std::string> want = orderly_end;
        want.insert(want.begin() + 1, std::string(c.kind) + " -1 failure 7");
        for (size_t r = 0; r < d.ranks.size(); r++)
            EXPECT_EQ(d.ranks[r].results, want) << c.kind << ", rank " << r << "\n" << d.mpi.err;
        EXPECT_EQ(count(d.mpi.err, c.message), 1u) << c.kind << "\n" << d.mpi.err;
    }
}

TEST(MpiLayer, RootConnectionHoldsKeepAliveAsAskedOrTheDefault)
{
    struct Case {
        const char *name;
        std::vector<std::string> driver;
        std::string held; /* on, idle, interval, count; "0" alone: off */
    };
    const std::vector<Case> cases = {
        {"default", {}, "1 20 4 10"},
        {"short probes", {"--keepalive", "1,2,3"}, "1 1 2 3"},
        {"partly given", {"--keepalive", "5,0,0"}, "1 5 4 10"},
        {"last rank as root", {"--keepalive", "2,1,4", "--root", "1"}, "1 2 1 4"},
        {"off", {"--keepalive", "off"}, "0"},
    };
    for (const Case &c : cases) {
        const DriverRun d = drive(2, {"--nodes", "3"}, with({"--nodes", "3", "--data-and-next"}, c.driver));
        expect_full_run(d);
        const int root = c.driver.size() > 2 ? 1 : 0;
        const std::string held = d.ranks[root].keepalive;
        EXPECT_EQ(c.held == "0" ? held.substr(0, 2) : held, c.held == "0" ? "0 " : c.held) << c.name;
        EXPECT_EQ(d.ranks[1 - root].keepalive, "") << c.name;
    }
}

TEST(MpiLayer, SetUpFailuresReachEveryRankWithTheirStep)
{
    struct Case {
        const char *name;
        std::vector<std::string> sim; /* empty: nothing listens */
        std::vector<std::string> driver;
        std::string result;
    };
    const std::vector<Case> cases = {
        {"refused", {"--nodes", "4", "--refuse"}, {"--nodes", "4"}, "init -1 failure 4"},
        {"connection", {}, {"--nodes", "4", "--timeout", "0"}, "init -1 failure 2"},
        {"layout", {"--nodes", "1"}, {"--nodes", "0"}, "init -1 failure 3"},
        {"modal refused", {"--modes", "3", "--refuse"}, {"--modes", "3"}, "init -1 failure 4"},
    };
    for (const auto &c : cases) {
        const DriverRun d = drive(3, c.sim, c.driver);
        EXPECT_EQ(d.mpi.status, 0) << c.name << "\n" << d.mpi.err;
        expect_everywhere(d, {c.result});
    }
}

} // namespace
