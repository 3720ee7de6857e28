/*
** test_entry_points.cpp: the nodal peer's by-reference entry points,
** called in-process as a Fortran driver calls them.
**
** The module keeps one coupling per process and test_init parses the
** process's command line, so every case runs the module in a forked child:
** the child calls test_init with the case's options and then the entry
** points, and reports its own findings back as text; this process plays the
** solver by raw bytes on a loopback listener and checks what arrived.
*/
#include "netpeer_nodes_lib.h"
#include "netpeers_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

using netpeers_test::RawSolver;
using netpeers_test::Wire;

namespace {

/* What a child found wrong, one line per finding. */
class Findings {
public:
    template <typename A, typename B>
    void eq(const A &got, const B &want, const std::string &what)
    {
        if (!(got == want)) {
            std::ostringstream s;
            s << what << ": got " << got << ", want " << want << "\n";
            text += s.str();
        }
    }
    /* n floats of got against want. */
    void floats(const float *got, const std::vector<double> &want, const std::string &what)
    {
        for (size_t i = 0; i < want.size(); i++)
            eq(static_cast<double>(got[i]), want[i], what + "[" + std::to_string(i) + "]");
    }
    std::string text; /* the findings so far */
};

/* The outcome of one child run. */
struct ChildRun {
    std::string findings; /* empty when every check in the child held */
    int status;           /* the child's exit status */
    std::string out;      /* its standard output */
};

/*
** Forks; the child redirects its output into files, calls test_init with
** "netpeer_nodes -H <listener> -s 0" plus options, then body, and ends
** with status 0 (or whatever test_init or body ended it with).  The parent
** accepts the connection and runs solver on it, closes it, and collects the
** child's findings.
*/
ChildRun run_child(const std::vector<std::string> &options, const std::function<void(Findings &)> &body,
                   const std::function<void(RawSolver &)> &solver)
{
    korvo_test::Listener l;
    korvo_test::TempDir dir;
    int pipefd[2];
    if (pipe(pipefd) != 0)
        return {"pipe failed", -1, ""};
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        ::close(pipefd[0]);
        int out = ::open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = ::open(dir.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<std::string> args = {"netpeer_nodes", "-H", netpeers_test::url(l.port()), "-s", "0"};
        args.insert(args.end(), options.begin(), options.end());
        std::vector<std::vector<char>> store;
        std::vector<char *> argv;
        for (auto &a : args) {
            store.emplace_back(a.begin(), a.end());
            store.back().push_back('\0');
        }
        for (auto &s : store)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        test_init(static_cast<int>(args.size()), argv.data());
        Findings f;
        body(f);
        korvo_test::write_all(pipefd[1], f.text.data(), f.text.size());
        std::fflush(nullptr);
        _exit(0);
    }
    ::close(pipefd[1]);
    {
        RawSolver s(l);
        if (s.ok())
            solver(s);
    }
    std::string findings = korvo_test::read_to_end(pipefd[0]);
    ::close(pipefd[0]);
    int status = -1;
    waitpid(pid, &status, 0);
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return {findings, code, korvo_test::read_file(dir.file("out"))};
}

/* The solver's side of an accepted negotiation. */
void accept_coupling(RawSolver &s)
{
    uint32_t flags, count;
    ASSERT_TRUE(s.read_negotiation(&flags, &count));
    s.send_cmd(8); /* ES_OK */
}

/* A recognisable value, exact in single precision. */
double value(int block, int e)
{
    return block * 100 + e + 0.5;
}
std::vector<double> values(int block, int n)
{
    std::vector<double> v;
    for (int e = 0; e < n; e++)
        v.push_back(value(block, e));
    return v;
}

/* Fills n floats with a value that no entry point writes. */
void poison(float *v, int n)
{
    for (int i = 0; i < n; i++)
        v[i] = -777.0f;
}

TEST(ByReferenceEntryPoints, TdataReportsTheShapeOrRefusesIt)
{
    struct Shape {
        std::vector<std::string> options;             /* after -H and -s 0 */
        int32_t rot, refnode, nodes, iters, verb, rc; /* expected; -7: not written */
    };
    const std::vector<Shape> shapes = {
        {{"-N", "2", "-c", "3"}, 0, 0, 2, 3, 0, 0},
        {{"-r", "-N", "1", "-R", "theta", "-v"}, 1, 4, 1, 1, 1, 0},
        {{"-N", "1", "-R", "euler123", "-c", "random:4"}, 2, 0, 1, 4, 0, 0},
        {{"-r"}, 0, 4, 0, 1, 0, 0},
        {{"-N", "1", "-l"}, 0, -7, -7, -7, -7, 1},
        {{"-N", "1", "-a", "-R", "theta"}, 1, -7, -7, -7, -7, 1},
        {{"-N", "1", "-n", "-r"}, -7, -7, -7, -7, -7, 1},
    };
    for (const auto &s : shapes) {
        auto r = run_child(
            s.options,
            [&](Findings &f) {
                int32_t refnode = -7, nodes = -7, rot = -7, iters = -7, verb = -7, rc = -7;
                tdata_(&refnode, &nodes, &rot, &iters, &verb, &rc);
                f.eq(rot, s.rot, "ROT");
                f.eq(refnode, s.refnode, "REFNODE");
                f.eq(nodes, s.nodes, "NODES");
                f.eq(iters, s.iters, "ITERS");
                f.eq(verb, s.verb, "VERB");
                f.eq(rc, s.rc == 0 ? -7 : s.rc, "RC_P");
            },
            accept_coupling);
        EXPECT_EQ(r.status, 0) << s.options[0];
        EXPECT_EQ(r.findings, "") << s.options[0] << " " << s.options.size();
    }
}

TEST(ByReferenceEntryPoints, TforceHandsOutTheConfiguredOrBuiltInLoads)
{
    struct Loads {
        std::vector<std::string> options;   /* after -H and -s 0 */
        std::vector<double> rf, rm, nf, nm; /* expected; -777 where untouched */
    };
    const std::vector<double> untouched3 = {-777, -777, -777};
    const std::vector<Loads> cases = {
        {{"-r", "-N", "2"}, {1, 2, 3}, {4, 5, 6}, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
        {{"-r", "-N", "1", "-f", "7,8,9,10,11,12", "-p", "1,2,3,4,5,6"}, {7, 8, 9}, {10, 11, 12}, {1, 2, 3}, {4, 5, 6}},
        {{"-N", "2", "-p", "1,2,3,4,5,6,7,8,9,10,11,12"},
         untouched3,
         untouched3,
         {1, 2, 3, 7, 8, 9},
         {4, 5, 6, 10, 11, 12}},
        {{"-N", "1", "-f", "7,8,9,10,11,12"}, untouched3, untouched3, {1, 2, 3}, {1, 2, 3}},
        /* the input file is read by the step loop only */
        {{"-r", "-N", "1", "-i", "{in}"}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
        /* forces only: three values per node, no moments to hand out */
        {{"-N", "2", "-n", "-p", "1,2,3,4,5,6"},
         untouched3,
         untouched3,
         {1, 2, 3, 4, 5, 6},
         {-777, -777, -777, -777, -777, -777}},
    };
    korvo_test::TempDir dir;
    korvo_test::write_file(dir.file("in.txt"), "Step 0\nREF 9 9 9 9 9 9\n9 9 9 9 9 9\n");
    for (auto c : cases) {
        for (auto &a : c.options)
            if (a == "{in}")
                a = dir.file("in.txt");
        auto r = run_child(
            c.options,
            [&](Findings &f) {
                float rf[3], rm[3], nf[6], nm[6];
                poison(rf, 3);
                poison(rm, 3);
                poison(nf, 6);
                poison(nm, 6);
                tforce_(rf, rm, nf, nm);
                f.floats(rf, c.rf, "RF");
                f.floats(rm, c.rm, "RM");
                f.floats(nf, c.nf, "NF");
                f.floats(nm, c.nm, "NM");
            },
            accept_coupling);
        EXPECT_EQ(r.status, 0) << c.options[0];
        EXPECT_EQ(r.findings, "") << c.options[0] << " " << c.options.size();
    }
}

TEST(ByReferenceEntryPoints, TrecvAndTsendMoveOneIterationEachWay)
{
    /* Reference node and two nodes, matrix form: 18 doubles each. */
    const auto ref_kin = values(1, 18);
    const auto node_kin = values(2, 36);
    std::vector<double> got_ref_dyn, got_node_dyn, got_ref_dyn2, got_node_dyn2;
    std::string cmd1, cmd2, cmd3, tail;
    auto r = run_child(
        {"-r", "-N", "2", "-c", "2"},
        [&](Findings &f) {
            float rx[3], rr[9], rxp[3], rw[3], nx[6], nr[18], nxp[6], nw[6];
            int32_t rc = -7;
            trecv_(rx, rr, rxp, rw, nx, nr, nxp, nw, &rc);
            f.eq(rc, 0, "first trecv_ RC_P");
            f.floats(rx, values(1, 3), "RX");
            f.floats(rr,
                     {value(1, 3), value(1, 4), value(1, 5), value(1, 6), value(1, 7), value(1, 8), value(1, 9),
                      value(1, 10), value(1, 11)},
                     "RR");
            f.floats(rxp, {value(1, 12), value(1, 13), value(1, 14)}, "RXP");
            f.floats(rw, {value(1, 15), value(1, 16), value(1, 17)}, "ROMEGA");
            f.floats(nx, values(2, 6), "NX");
            std::vector<double> want_nr, want_nxp, want_nw;
            for (int e = 6; e < 24; e++)
                want_nr.push_back(value(2, e));
            for (int e = 24; e < 30; e++)
                want_nxp.push_back(value(2, e));
            for (int e = 30; e < 36; e++)
                want_nw.push_back(value(2, e));
            f.floats(nr, want_nr, "NR");
            f.floats(nxp, want_nxp, "NXP");
            f.floats(nw, want_nw, "NOMEGA");

            float rf[3] = {1.5f, 2.5f, 3.5f}, rm[3] = {4.5f, 5.5f, 6.5f};
            float nf[6] = {10, 11, 12, 13, 14, 15}, nm[6] = {20, 21, 22, 23, 24, 25};
            int32_t converged = 0;
            tsend_(rf, rm, nf, nm, &converged, &rc);
            f.eq(rc, 0, "first tsend_ RC_P");
            trecv_(rx, rr, rxp, rw, nx, nr, nxp, nw, &rc);
            f.eq(rc, 0, "second trecv_ RC_P");
            converged = 1;
            tsend_(rf, rm, nf, nm, &converged, &rc);
            f.eq(rc, 0, "converged tsend_ RC_P");
            rc = -7;
            trecv_(rx, rr, rxp, rw, nx, nr, nxp, nw, &rc);
            f.eq(rc, 1, "trecv_ RC_P after ABORT");
        },
        [&](RawSolver &s) {
            accept_coupling(s);
            const std::string kin = Wire().u8(2).f64s(ref_kin).f64s(node_kin).bytes;
            s.send(kin);
            cmd1 = s.recv(1);
            got_ref_dyn = s.recv_doubles(6);
            got_node_dyn = s.recv_doubles(12);
            s.send(kin);
            cmd2 = s.recv(1);
            s.send_cmd(5); /* ES_ABORT */
            tail = s.rest();
        });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.findings, "");
    EXPECT_EQ(cmd1, std::string(1, 2)); /* ES_REGULAR_DATA */
    EXPECT_EQ(got_ref_dyn, (std::vector<double>{1.5, 2.5, 3.5, 4.5, 5.5, 6.5}));
    EXPECT_EQ(got_node_dyn, (std::vector<double>{10, 11, 12, 13, 14, 15, 20, 21, 22, 23, 24, 25}));
    EXPECT_EQ(cmd2, std::string(1, 4)); /* ES_GOTO_NEXT_STEP, nothing after it */
    EXPECT_EQ(tail, "");
    EXPECT_NE(r.out.find("got ABORT from peer\n"), std::string::npos);
}

TEST(ByReferenceEntryPoints, AngleFormsArePackedThreePerNode)
{
    /* Reference node and two nodes, rotation vector: 12 doubles each. */
    std::vector<double> node_dyn;
    std::string cmd;
    auto r = run_child(
        {"-r", "-N", "2", "-R", "theta", "-x"},
        [&](Findings &f) {
            float rx[3], rr[9], rxp[3], rw[3], nx[6], nr[18], nxp[6], nw[6];
            poison(rr, 9);
            poison(nr, 18);
            int32_t rc = -7;
            trecv_(rx, rr, rxp, rw, nx, nr, nxp, nw, &rc);
            f.eq(rc, 0, "trecv_ RC_P");
            f.floats(rr, {value(1, 3), value(1, 4), value(1, 5), -777, -777, -777, -777, -777, -777}, "RR");
            f.floats(nr, {value(2, 6), value(2, 7), value(2, 8), value(2, 9), value(2, 10), value(2, 11), -777}, "NR");
            f.floats(nxp, {value(2, 12), value(2, 13), value(2, 14), value(2, 15), value(2, 16), value(2, 17)}, "NXP");
            float rf[3] = {1, 2, 3}, rm[3] = {4, 5, 6}, nf[6] = {7, 8, 9, 10, 11, 12}, nm[6] = {0, 0, 0, 0, 0, 0};
            int32_t converged = 1;
            tsend_(rf, rm, nf, nm, &converged, &rc);
            f.eq(rc, 0, "tsend_ RC_P");
        },
        [&](RawSolver &s) {
            accept_coupling(s);
            s.send(Wire().u8(2).f64s(values(1, 12)).f64s(values(2, 24)).bytes);
            cmd = s.recv(1);
            s.recv_doubles(6);
            node_dyn = s.recv_doubles(12);
        });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.findings, "");
    EXPECT_EQ(cmd, std::string(1, 6)); /* -x: ES_REGULAR_DATA_AND_GOTO_NEXT_STEP with the data */
    EXPECT_EQ(node_dyn, (std::vector<double>{7, 8, 9, 10, 11, 12, 0, 0, 0, 0, 0, 0}));
}

TEST(ByReferenceEntryPoints, TrecvReportsASolverThatCloses)
{
    auto r = run_child(
        {"-N", "1"},
        [&](Findings &f) {
            float v[18];
            int32_t rc = -7;
            trecv_(v, v, v, v, v, v, v, v, &rc);
            f.eq(rc, 1, "RC_P");
        },
        accept_coupling);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.findings, "");
}

} // namespace
