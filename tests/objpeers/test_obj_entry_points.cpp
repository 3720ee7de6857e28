/*
** test_obj_entry_points.cpp: the by-reference entry points of the
** object-variant peer, called in-process as the Fortran driver calls them.
**
** The module keeps one coupling per process and test_init reads a command
** line, so every case runs in a forked child: the child calls test_init
** with the case's options and then the entry points, and writes what it
** found wrong to a pipe; this process plays the solver by raw bytes on a
** loopback listener and checks what arrived.
*/
#include "netpeer_nodes_obj.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "kvcxx_solver.h"
#include "loopback.h"
#include "process.h"

namespace {

/* What a child found wrong, one line per finding. */
struct Findings {
    // Findings are collected as text because a gtest failure raised in the forked child would be
    // recorded only in the child's copy of memory and never reach the parent's report.
    template <typename A, typename B>
    void eq(const A &got, const B &want, const std::string &what)
    {
        if (!(got == want)) {
            std::ostringstream s;
            s << what << ": got " << got << ", want " << want << "\n";
            text += s.str();
        }
    }
    // The length comes from want, so got must hold at least that many floats. Exact comparison
    // after widening works because the tests use small whole numbers, which a float holds exactly.
    void floats(const float *got, const std::vector<double> &want, const std::string &what)
    {
        for (size_t i = 0; i < want.size(); i++)
            eq(static_cast<double>(got[i]), want[i], what + "[" + std::to_string(i) + "]");
    }
    std::string text; /* the findings so far */
};

/* The solver's side of one case, on the accepted connection. */
struct SolverSide {
    int fd; /* the peer's connection */
    bool send(const std::vector<uint8_t> &b) { return korvo_test::write_all(fd, b.data(), b.size()); }
    // Gives either all n bytes or an empty vector, so a caller can tell a short read by the size
    // alone.
    std::vector<uint8_t> recv(size_t n)
    {
        std::vector<uint8_t> b(n);
        if (!korvo_test::read_exact(fd, b.data(), n))
            b.clear();
        return b;
    }
};

/* A command byte followed by doubles. */
std::vector<uint8_t> block(uint8_t cmd, const std::vector<double> &v)
{
    // The doubles start at offset 1 and are thus unaligned, which is why they are copied bytewise.
    // 54 doubles make a block of 1 + 54 * 8 = 433 bytes.
    std::vector<uint8_t> b(1 + v.size() * 8);
    b[0] = cmd;
    std::memcpy(b.data() + 1, v.data(), v.size() * 8);
    return b;
}

// Consecutive values make each slot distinct, so a swapped or shifted field shows up:
// counting(100, 3) is 100, 101, 102.
std::vector<double> counting(double first, size_t n)
{
    std::vector<double> v(n);
    for (size_t i = 0; i < n; i++)
        v[i] = first + static_cast<double>(i);
    return v;
}

// Empty findings alone do not prove success, since a child that dies before its write sends none;
// the status tells the two apart.
struct ChildRun {
    std::string findings; /* empty when every check in the child held */
    int status;           /* the child's exit status */
};

/*
** Forks; the child sends its output to files, calls test_init with
** "netpeer_nodes_obj -H <listener> -s 0" plus options, then body, and exits
** 0.  The parent accepts, answers the negotiation with ES_OK, runs solver
** and collects the findings.
*/
ChildRun run_child(const std::vector<std::string> &options, const std::function<void(Findings &)> &body,
                   const std::function<void(SolverSide &)> &solver)
{
    // The listener must exist before the fork, because the child puts its port into the -H option.
    korvo_test::Listener l;
    korvo_test::TempDir dir;
    int pipefd[2];
    if (pipe(pipefd) != 0)
        return {"pipe failed", -1};
    // Text still buffered at the fork would be copied into the child and written a second time by
    // the child's own flush.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        ::close(pipefd[0]);
        int out = ::open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, 1);
        dup2(out, 2);
        std::vector<std::string> args = {"netpeer_nodes_obj", "-H", "inet://127.0.0.1:" + std::to_string(l.port()),
                                         "-s", "0"};
        args.insert(args.end(), options.begin(), options.end());
        // test_init takes writable, null-terminated strings like those of main, so each argument
        // gets its own char buffer. The pointers are gathered in a second loop, once store has
        // stopped growing.
        std::vector<std::vector<char>> store;
        std::vector<char *> argv;
        for (const std::string &a : args) {
            store.emplace_back(a.begin(), a.end());
            store.back().push_back('\0');
        }
        for (auto &s : store)
            argv.push_back(s.data());
        // As with main, argv[argc] is null; the count passed on comes from args and leaves this
        // entry out.
        argv.push_back(nullptr);
        test_init(static_cast<int>(args.size()), argv.data());
        Findings f;
        body(f);
        korvo_test::write_all(pipefd[1], f.text.data(), f.text.size());
        // _exit does not flush stdio, hence the explicit flush. It also skips exit handlers and
        // keeps the child from returning into gtest and running the remaining tests.
        std::fflush(nullptr);
        _exit(0);
    }
    ::close(pipefd[1]);
    SolverSide side{l.accept(10)};
    if (side.fd >= 0) {
        // The negotiation request is one command byte and two 32-bit words, 1 + 2 * 4 = 9 bytes.
        // It must be consumed here, or the solver callbacks would read it as loads.
        side.recv(9);
        side.send({ES_OK});
        solver(side);
    }
    // End of file comes only when no process holds the write end. The parent has closed its copy,
    // so this returns when the child exits; the connection stays open until then, so the child's
    // last calls still find their peer.
    std::string findings = korvo_test::read_to_end(pipefd[0]);
    ::close(pipefd[0]);
    if (side.fd >= 0)
        ::close(side.fd);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal gives 128 plus its number, as in a shell: signal 11 becomes 139.
    return {findings, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)};
}

void nothing(SolverSide &) {}

TEST(ObjEntryPoints, TdataReportsTheShapeWithReferenceNodeOne)
{
    const ChildRun r = run_child(
        {"-r", "-N", "2", "-c", "3", "-v", "-R", "euler123"},
        [](Findings &f) {
            // The preset values are ones tdata_ would not deliver, so an argument it leaves alone
            // can be recognised; rc = 7 shows that success does not touch RC_P.
            int32_t refnode = -1, nodes = -1, rot = -1, iters = -1, verb = -1, rc = 7;
            tdata_(&refnode, &nodes, &rot, &iters, &verb, &rc);
            f.eq(refnode, 1, "REFNODE");
            f.eq(nodes, 2, "NODES");
            f.eq(rot, 2, "ROT");
            f.eq(iters, 3, "ITERS");
            f.eq(verb, 1, "VERB");
            f.eq(rc, 7, "RC_P is not written on success");
        },
        nothing);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.findings, "");
}

TEST(ObjEntryPoints, TdataRefusesWhatTheDriverCannotServe)
{
    // The rows pin down how far tdata_ gets before it refuses. -n is refused before ROT is
    // written, labels and accelerations after it (0 for the default matrix, 1 for theta), and all
    // of them before NODES.
    const struct {
        std::vector<std::string> options;
        int32_t rot; /* ROT written before the refusal, -1: not */
    } cases[] = {
        {{"-N", "2", "-n"}, -1},
        {{"-N", "2", "-l", "-R", "theta"}, 1},
        {{"-N", "2", "-a"}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.options.back());
        const int32_t want_rot = c.rot;
        const ChildRun r = run_child(
            c.options,
            [want_rot](Findings &f) {
                int32_t refnode = -1, nodes = -1, rot = -1, iters = -1, verb = -1, rc = 0;
                tdata_(&refnode, &nodes, &rot, &iters, &verb, &rc);
                f.eq(rc, 1, "RC_P");
                f.eq(rot, want_rot, "ROT");
                f.eq(nodes, -1, "NODES untouched");
            },
            nothing);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.findings, "");
    }
}

TEST(ObjEntryPoints, TrecvCopiesMatricesColumnByColumnAndTsendSendsTheLoads)
{
    const ChildRun r = run_child(
        {"-r", "-N", "2"},
        [](Findings &f) {
            float rx[3], rr[9], rxp[3], romega[3], nx[6], nr[18], nxp[6], nomega[6];
            int32_t rc = 5;
            // The block has 18 reference doubles (3 + 9 + 3 + 3) and 36 for two nodes (6 + 18 + 6
            // + 6). The node part counts from 1000, so NR starts at 1006, NXP at 1024 and NOMEGA
            // at 1030. Matrices keep the order they have on the wire, column by column.
            trecv_(rx, rr, rxp, romega, nx, nr, nxp, nomega, &rc);
            f.eq(rc, 0, "RC_P");
            f.floats(rx, counting(100, 3), "RX");
            f.floats(rr, counting(103, 9), "RR");
            f.floats(rxp, counting(112, 3), "RXP");
            f.floats(romega, counting(115, 3), "ROMEGA");
            f.floats(nx, counting(1000, 6), "NX");
            f.floats(nr, counting(1006, 18), "NR");
            f.floats(nxp, counting(1024, 6), "NXP");
            f.floats(nomega, counting(1030, 6), "NOMEGA");

            float rf[3] = {1, 2, 3}, rm[3] = {4, 5, 6};
            float nf[6] = {7, 8, 9, 10, 11, 12}, nm[6] = {13, 14, 15, 16, 17, 18};
            int32_t converged = 0;
            tsend_(rf, rm, nf, nm, &converged, &rc);
            f.eq(rc, 0, "RC_P of tsend");
            converged = 1;
            // The converged call sends only the step-end command, so the solver reads a single
            // byte for it and no loads.
            tsend_(rf, rm, nf, nm, &converged, &rc);
            f.eq(rc, 0, "RC_P of the converged tsend");
            trecv_(rx, rr, rxp, romega, nx, nr, nxp, nomega, &rc);
            f.eq(rc, 1, "RC_P after ES_ABORT");
        },
        [](SolverSide &s) {
            std::vector<double> k = counting(100, 18);
            const std::vector<double> n = counting(1000, 36);
            k.insert(k.end(), n.begin(), n.end());
            s.send(block(ES_REGULAR_DATA, k));
            // One command byte, 6 reference doubles (48 bytes) and 12 nodal doubles (96 bytes).
            // The forces of both nodes come first, then the moments of both, not node by node.
            const std::vector<uint8_t> loads = s.recv(1 + 48 + 96);
            ASSERT_EQ(loads.size(), 145u);
            EXPECT_EQ(loads[0], ES_REGULAR_DATA);
            EXPECT_EQ(kvcxx_test::as_doubles(loads, 1, 6), counting(1, 6));
            EXPECT_EQ(kvcxx_test::as_doubles(loads, 49, 12),
                      (std::vector<double>{7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}));
            EXPECT_EQ(s.recv(1), std::vector<uint8_t>{ES_GOTO_NEXT_STEP});
            s.send({ES_ABORT});
        });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.findings, "");
}

TEST(ObjEntryPoints, TrecvPacksTheAnglesThreePerNode)
{
    const ChildRun r = run_child(
        {"-N", "2", "-R", "theta"},
        [](Findings &f) {
            float rx[3], rr[9], rxp[3], romega[3], nx[6], nr[18], nxp[6], nomega[6];
            // NR has room for two matrices, but two angle triples fill only its first six places.
            // The -1 marks show that the seventh is left alone.
            for (float &v : nr)
                v = -1;
            int32_t rc = 5;
            trecv_(rx, rr, rxp, romega, nx, nr, nxp, nomega, &rc);
            f.eq(rc, 0, "RC_P");
            f.floats(nx, counting(0, 6), "NX");
            f.floats(nr, counting(6, 6), "NR");
            f.eq(nr[6], -1.0f, "NR past the packed angles");
            f.floats(nxp, counting(12, 6), "NXP");
            f.floats(nomega, counting(18, 6), "NOMEGA");
        },
        [](SolverSide &s) { s.send(block(ES_REGULAR_DATA, counting(0, 24))); });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.findings, "");
}

TEST(ObjEntryPoints, TrecvStopsAtAMissingNodeOrientation)
{
    /* -n -r: the reference node's position comes out, then RC_P = 1. */
    const ChildRun r = run_child(
        {"-n", "-r", "-N", "1"},
        [](Findings &f) {
            float rx[3] = {0}, rr[9] = {0}, rxp[3] = {-1, -1, -1}, romega[3], nx[3] = {-1, -1, -1}, nr[9], nxp[3],
                  nomega[3];
            int32_t rc = 0;
            // The message itself arrives whole, 18 reference doubles and 3 + 3 for the node
            // without rotation. The call still fails, after RX has been filled, so a caller must
            // not use the other arrays when RC_P is 1.
            trecv_(rx, rr, rxp, romega, nx, nr, nxp, nomega, &rc);
            f.eq(rc, 1, "RC_P");
            f.floats(rx, counting(10, 3), "RX");
            f.floats(rxp, {-1, -1, -1}, "RXP untouched");
            f.floats(nx, {-1, -1, -1}, "NX untouched");
        },
        [](SolverSide &s) { s.send(block(ES_REGULAR_DATA, counting(10, 18 + 6))); });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.findings, "");
}

TEST(ObjEntryPoints, TforceHandsTheConfiguredLoads)
{
    /* With -n the nodal values are three per node and there are no
    ** moments to hand out. */
    const ChildRun r = run_child(
        {"-r", "-f", "1,2,3,4,5,6", "-N", "2", "-n", "-p", "7,8,9,10,11,12"},
        [](Findings &f) {
            float rf[3], rm[3], nf[6], nm[6] = {-1, -1, -1, -1, -1, -1};
            // Six -p values serve two nodes here because -n reduces each to a force; the -1 marks
            // in nm show that no moments are written.
            tforce_(rf, rm, nf, nm);
            f.floats(rf, {1, 2, 3}, "RF");
            f.floats(rm, {4, 5, 6}, "RM");
            f.floats(nf, counting(7, 6), "NF");
            f.floats(nm, {-1, -1, -1, -1, -1, -1}, "NM untouched");
        },
        nothing);
    EXPECT_EQ(r.findings, "");

    // Without -f and -p the built-in loads apply. The nodal forces and moments each count from 1
    // to 6 across both nodes, so node 2 gets 4, 5, 6 in both arrays.
    const ChildRun builtin = run_child(
        {"-r", "-N", "2"},
        [](Findings &f) {
            float rf[3], rm[3], nf[6], nm[6];
            tforce_(rf, rm, nf, nm);
            f.floats(rf, {1, 2, 3}, "RF");
            f.floats(rm, {4, 5, 6}, "RM");
            f.floats(nf, counting(1, 6), "NF");
            f.floats(nm, counting(1, 6), "NM");
        },
        nothing);
    EXPECT_EQ(builtin.findings, "");
}

} // namespace
