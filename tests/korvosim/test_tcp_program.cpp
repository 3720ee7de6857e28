/*
** test_tcp_program.cpp: the korvosim program end to end, as a user or a
** script runs it: the port line, a whole run against a client driven with
** the kvc_* calls, the record in a file, the explanation of a refusal, the
** help text and the refusal of bad command lines.
*/
#include "case_name.h"
#include "korvosim_tcp_options.h"
#include "kvc.h"
#include "process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using korvo_test::Process;
using korvo_test::Result;
using korvo_test::TempDir;

namespace {

/* The port named by korvosim's first line, or 0. */
unsigned port_of(const std::string &line)
{
    // regex_match compares the whole string, so the line must be passed without its line end, as
    // first_line() returns it. A line of another form gives 0, and the callers assert on that
    // before they connect.
    std::smatch m;
    static const std::regex re("^korvosim: listening on 127\\.0\\.0\\.1:([0-9]+)$");
    return std::regex_match(line, m, re) ? static_cast<unsigned>(std::stoul(m[1])) : 0;
}

/* A zero-filled nodal record, released on scope exit. */
struct Nodal {
    kvc_nodal_t r; /* the client's record */
    // Zero is a usable descriptor number, so zero filling alone would leave a record that seems to
    // own descriptor 0. The socket is therefore marked invalid at once, since the destructor also
    // runs on a record that was never connected, for example after an assertion ends the test
    // early.
    Nodal()
    {
        std::memset(&r, 0, sizeof r);
        r.kvc.sock = INVALID_SOCKET;
    }
    // Most tests release the record themselves before they wait for korvosim, and this then runs
    // on the same record a second time. kvc_nodal_destroy must therefore accept a record that it
    // has already released.
    ~Nodal() { kvc_nodal_destroy(&r); }
};

/* Connects, negotiates and runs steps of 1 iteration, sending forces 1..3N. */
int drive(Nodal &c, unsigned port, unsigned nodes, int refnode, unsigned steps)
{
    // The three calls build on each other and the || stops at the first that fails: the record is
    // laid out for the nodes, then connected, then offered to korvosim. A refused negotiation ends
    // here too, so the result is -1 before any step; callers that care about the reason look at
    // r.kvc.cmd afterwards.
    if (kvc_nodal_init(&c.r, refnode, nodes, 0, KVC_ROT_MAT, 0) != 0 ||
        kvc_inet_init(&c.r.kvc, "127.0.0.1", static_cast<unsigned short>(port)) != 0 ||
        kvc_nodal_negotiate_request(&c.r) != 0)
        return -1;
    // Must be set before the first forces go out: the records expected below name
    // REGULAR_DATA_AND_GOTO_NEXT_STEP as the command of every step, so the forces and the move to
    // the next step travel together.
    c.r.kvc.data_and_next = 1;
    for (unsigned s = 0; s < steps; ++s) {
        if (kvc_nodal_get_motion(&c.r) != 0)
            return -1;
        // The forces lie one node after the other, three numbers each: with 2 nodes, node 0 gets 1
        // 2 3 and node 1 gets 4 5 6. With 0 nodes the loop does nothing. Moments and the reference
        // node's loads are not set here, so the records show them as 0.
        for (unsigned i = 0; i < 3 * nodes; ++i)
            c.r.n_d_f[i] = i + 1;
        if (kvc_nodal_put_forces(&c.r, 1) != 0)
            return -1;
    }
    // After the last step one more motion is asked for, and korvosim must answer with ES_ABORT,
    // its way to end the run. Success is thus a call that fails in the right way, and steps must
    // equal korvosim's --steps: with fewer, this call would get a motion and drive would return
    // -1.
    return kvc_nodal_get_motion(&c.r) == -1 && c.r.kvc.cmd == ES_ABORT ? 0 : -1;
}

TEST(Program, PortZeroIsPickedAndNamedOnTheFirstLineThenTheRecordFollows)
{
    // No --port is given, so the system's choice is known only from the first line. That line also
    // tells the test that korvosim is ready for a client.
    Process sim("korvosim", {"--nodes", "2", "--steps", "2"});
    std::string first = sim.first_line();
    unsigned port = port_of(first);
    ASSERT_NE(port, 0u) << "first line: '" << first << "'";
    Nodal c;
    EXPECT_EQ(drive(c, port, 2, 0, 2), 0);
    // The client's side is released before the wait, so that korvosim's end does not depend on a
    // connection that this test still holds open.
    kvc_nodal_destroy(&c.r);
    EXPECT_EQ(sim.wait(10), 0) << sim.err();
    // The whole of standard output is compared, so the order of the lines counts as well as their
    // content. The port differs from run to run and is taken from the line already read. The
    // forces are those of drive, 1 to 6 over two nodes, and without --record-sent no line of the
    // motion sent appears.
    EXPECT_EQ(sim.out(), first + "\n"
                                 "negotiation flags 0x202 count 2 answer OK\n"
                                 "dt 0.05\n"
                                 "step 0 iter 0 cmd REGULAR_DATA_AND_GOTO_NEXT_STEP\n"
                                 "node_f 0 1 2 3\nnode_m 0 0 0 0\nnode_f 1 4 5 6\nnode_m 1 0 0 0\n"
                                 "step 1 iter 0 cmd REGULAR_DATA_AND_GOTO_NEXT_STEP\n"
                                 "node_f 0 1 2 3\nnode_m 0 0 0 0\nnode_f 1 4 5 6\nnode_m 1 0 0 0\n"
                                 "end done\n");
    EXPECT_EQ(sim.err(), "");
}

TEST(Program, TcpWordSelectsTheSameTransportAndRecordGoesToTheFile)
{
    // Declared before the process and so destroyed after it: the directory is still there for as
    // long as the process object lives.
    TempDir dir;
    const std::string rec = dir.file("record.txt");
    // Covers several spellings in one run: the transport word in front, a value joined with = and
    // values given as separate arguments. With 0 nodes the reference node is all that is coupled,
    // which is why drive is called with nodes 0 and refnode 1.
    Process sim("korvosim",
                {"tcp", "--refnode", "--nodes=0", "--steps", "1", "--record", rec, "--record-sent", "--dt", "0.01"});
    unsigned port = port_of(sim.first_line());
    ASSERT_NE(port, 0u);
    Nodal c;
    EXPECT_EQ(drive(c, port, 0, 1, 1), 0);
    kvc_nodal_destroy(&c.r);
    EXPECT_EQ(sim.wait(10), 0) << sim.err();
    const std::string out = sim.out();
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out; /* only the port line */
    std::string text = korvo_test::read_file(rec);
    // Only fragments are looked for. The position and the orientation are checked by the start of
    // their line, since their numbers are not the subject here, while the angular velocity, the
    // loads and the last line are checked in full. The k_ref lines are there because of
    // --record-sent.
    for (const char *want : {"negotiation flags 0x2206 count 0 answer OK\ndt 0.01\n", "k_ref_x 0 ", "k_ref_r 0 ",
                             "k_ref_omega 0 0.2 -0.3 1\n", "ref_f 0 0 0 0\n", "end done\n"})
        EXPECT_NE(text.find(want), std::string::npos) << want << " missing in:\n" << text;
}

/* The numbers of the record's line that starts with key (as "k_ref_r 0 "). */
std::vector<double> record_item(const std::string &text, const std::string &key)
{
    std::vector<double> v;
    // The line end in front of the key ties the match to the start of a line, so a key cannot
    // match in the middle of another item. The first such line is taken, which in a run of several
    // steps is that of the first step. No match gives an empty vector, and callers check the size
    // before they index.
    const size_t at = text.find("\n" + key);
    if (at == std::string::npos)
        return v;
    // at is the line end before the key, so the numbers start at at + 1 + key.size() and the
    // length is counted from there to the next line end. With the text "p\nk 1 2\n" and the key "k
    // ", at is 1, the start is 4 and the length 7 - 1 - 1 - 2 = 3, which gives "1 2". Without a
    // further line end the length is huge and substr stops at the end of the text.
    std::istringstream line(text.substr(at + 1 + key.size(), text.find('\n', at + 1) - at - 1 - key.size()));
    // Words are read first and converted by strtod, which also takes nan and inf; reading a double
    // straight from the stream need not accept them and would end the list early.
    for (std::string w; line >> w;)
        v.push_back(std::strtod(w.c_str(), nullptr));
    return v;
}

// One run of GivenR0. The form decides both the prefix of the --r0 value and the conversion that
// the test applies to get the expected matrix, so a new form needs a branch in the test as well.
struct R0Case {
    // Becomes the last part of the test's name, so it must be unique among the rows and consist of
    // letters, digits and underscores.
    const char *name;
    const char *form;      /* the --r0 form */
    std::vector<double> v; /* its values */
    // Further arguments, added after the common ones. They must prescribe a motion that leaves the
    // orientation alone, or the first frame would no longer be the one given.
    std::vector<const char *> dynamics;
};

// The fixture holds no state: each row starts its own korvosim and its own client.
class GivenR0 : public testing::TestWithParam<R0Case> {};

/* Where the reference node keeps its initial frame (a heave: the prescribed
** motion that does not turn), the first frame sent is --r0's to the bit: a matrix as given, the other forms as the library
** converts them. */
TEST_P(GivenR0, IsTheFirstFrameSentBitForBit)
{
    const R0Case &k = GetParam();
    std::string value = std::string(k.form) + ":";
    for (size_t i = 0; i < k.v.size(); ++i) {
        char b[40];
        // 17 significant digits are enough for any double to come back unchanged when the text is
        // read, which the comparison by bits depends on. The longest text is a comma, a sign, 17
        // digits with a point and an exponent of five characters, 25 in all, so 40 bytes hold it.
        std::snprintf(b, sizeof b, "%s%.17g", i ? "," : "", k.v[i]);
        value += b;
    }
    // The given matrix is copied without a transposition: --r0 takes it column by column,
    // R11,R21,...,R33, which is also the order of the nine numbers in the record. The other forms
    // go through the client library, so korvosim has to arrive at exactly the library's results.
    double want[9];
    if (std::string(k.form) == "mat")
        std::copy(k.v.begin(), k.v.end(), want);
    else if (std::string(k.form) == "theta")
        kvc_rot_theta_to_mat(k.v.data(), want);
    else
        kvc_rot_euler123_to_mat(k.v.data(), want);
    // The steps number 1, so the record holds a single frame of the reference node, and
    // --record-sent is what puts it there. Without --record the record comes on standard output,
    // where it is read below.
    std::vector<std::string> args = {"--refnode", "--nodes", "0", "--steps", "1", "--record-sent", "--r0", value};
    args.insert(args.end(), k.dynamics.begin(), k.dynamics.end());
    Process sim("korvosim", args);
    unsigned port = port_of(sim.first_line());
    ASSERT_NE(port, 0u) << sim.err();
    Nodal c;
    EXPECT_EQ(drive(c, port, 0, 1, 1), 0);
    kvc_nodal_destroy(&c.r);
    EXPECT_EQ(sim.wait(10), 0) << sim.err();
    const std::vector<double> got = record_item(sim.out(), "k_ref_r 0 ");
    // Ends the test if the line is missing or short, since the loop below indexes nine entries.
    ASSERT_EQ(got.size(), 9u) << sim.out();
    // Comparing bytes is stricter than ==: it tells 0 from -0 and allows no rounding in the last
    // digit. It also means that the record must write numbers with enough digits to be read back
    // exactly.
    for (size_t i = 0; i < 9; ++i)
        EXPECT_EQ(std::memcmp(&got[i], &want[i], sizeof want[i]), 0) << i << ": " << got[i] << " " << want[i];
}

/* A rotation whose entries are not round numbers: E123(0.7, -1.1, 2.3). */
std::vector<double> odd_rotation()
{
    // The same angles as in the EulerAnglesUnderHeave row, so the matrix row and the Euler row
    // expect the same nine numbers, once taken as given and once converted by korvosim.
    const double e[3] = {0.7, -1.1, 2.3};
    std::vector<double> m(9);
    kvc_rot_euler123_to_mat(e, m.data());
    return m;
}

// Every row heaves along the third axis with frequency 2, a motion that only translates. The
// lambda turns the row's name into the test's name, so a failure shows the form and not just an
// index.
INSTANTIATE_TEST_SUITE_P(
    Program, GivenR0,
    testing::Values(R0Case{"MatrixUnderHeave", "mat", odd_rotation(), {"--motion", "heave:0,0,1,2"}},
                    R0Case{"RotationVectorUnderHeave", "theta", {0.4, -0.9, 1.7}, {"--motion", "heave:0,0,1,2"}},
                    R0Case{"EulerAnglesUnderHeave", "euler123", {0.7, -1.1, 2.3}, {"--motion", "heave:0,0,1,2"}}),
    [](const testing::TestParamInfo<R0Case> &i) { return std::string(i.param.name); });

TEST(Program, ProgressWritesOneStatusLinePerStepAndLeavesStandardOutputAlone)
{
    std::string outs[2];
    // Two runs that differ in one option only. The rest, the forces included, is the same, so the
    // outputs can be compared with each other at the end without any expected text for the rigid
    // body's motion.
    for (int progress = 0; progress < 2; ++progress) {
        std::vector<std::string> args = {"--nodes", "2", "--steps", "3", "--dynamics", "rigid"};
        args.push_back(progress ? "--progress" : "--no-progress");
        Process sim("korvosim", args);
        const std::string first = sim.first_line();
        unsigned port = port_of(first);
        ASSERT_NE(port, 0u);
        Nodal c;
        EXPECT_EQ(drive(c, port, 2, 0, 3), 0);
        kvc_nodal_destroy(&c.r);
        EXPECT_EQ(sim.wait(10), 0) << sim.err();
        // The first line is cut off because each run gets its own port; what remains must not
        // differ between the runs.
        outs[progress] = sim.out().substr(first.size());
        // With the status line switched off, standard error must stay empty, and there are no
        // lines for the rest of the loop to check.
        if (!progress) {
            EXPECT_EQ(sim.err(), "");
            continue;
        }
        /* standard error is a file here: one line per step, none rewritten */
        static const std::regex line("korvosim: step ([1-3]) of 3, 1 iteration, \\|load\\| 9\\.53939, "
                                     "\\|displacement\\| [0-9.e+-]+, [0-9]+ messages/s");
        std::istringstream err(sim.err());
        std::string l;
        int n = 0;
        while (std::getline(err, l)) {
            std::smatch m;
            // The load in the pattern is the norm over all six force components that drive sends
            // to the two nodes: 1 + 4 + 9 + 16 + 25 + 36 = 91, whose square root is 9.53939. The
            // displacement and the message rate are checked only for their form, as the rate
            // depends on the machine.
            EXPECT_TRUE(std::regex_match(l, m, line)) << l;
            // A line that does not match is reported above but does not end the loop, so the size
            // is checked before the group is used. The steps must come in order, counted from 1.
            EXPECT_EQ(m.size() > 1 ? m[1].str() : "", std::to_string(n + 1));
            ++n;
        }
        EXPECT_EQ(n, 3) << sim.err();
        EXPECT_EQ(sim.err().find('\r'), std::string::npos);
    }
    EXPECT_EQ(outs[0], outs[1]);
    EXPECT_NE(outs[0].find("end done\n"), std::string::npos) << outs[0];
}

/* korvosim with standard error on a terminal (a pseudo-terminal whose
** other side the test reads) and standard output in a file: without any
** option the status line is on, rewritten in place. */
TEST(Program, ProgressIsOnByDefaultOnATerminalAndRewrittenInPlace)
{
    // Process is not used here because the child needs a terminal as its standard error. The test
    // therefore does the fork, the wait and the reading itself, and the order in which the ends of
    // the terminal are closed matters.
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    TempDir dir;
    const std::string out = dir.file("out.txt");
    // Resolved before the fork, so that the child has only system calls left to make before it
    // becomes korvosim.
    const std::string sim = korvo_test::bin_path("korvosim");
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Only standard error is put on the terminal. Standard output goes to the file, which the
        // parent polls for the port line and which keeps the record out of the text read from the
        // terminal.
        dup2(fd, 1);
        dup2(slave, 2);
        close(master);
        // The timeout keeps korvosim from waiting for ever should the client never come. The end
        // of the argument list needs its cast, since a bare nullptr in a variable argument list is
        // not sure to be read as a char pointer.
        execl(sim.c_str(), sim.c_str(), "--nodes", "1", "--steps", "3", "--timeout", "10",
              static_cast<char *>(nullptr));
        // Reached only if execl fails. _exit leaves without running the exit handlers or flushing
        // the buffers copied from the test program, and the status 127 makes the check of the exit
        // status in the parent fail.
        _exit(127);
    }
    // The parent must give up its copy of this end. While any copy is open, the reading loop below
    // would block for more text when the child has ended, and would not see the error that stops
    // it.
    close(slave);
    unsigned port = 0;
    // Tries for about 5 seconds, 500 times 10 ms. The port is taken only from a line whose end has
    // been written: half a line that stops at ":4" of ":40123" would match the pattern too and
    // name port 4.
    for (int i = 0; i < 500 && port == 0; ++i) {
        std::string text = korvo_test::read_file(out);
        if (text.find('\n') != std::string::npos)
            port = port_of(text.substr(0, text.find('\n')));
        else
            usleep(10000);
    }
    ASSERT_NE(port, 0u);
    Nodal c;
    EXPECT_EQ(drive(c, port, 1, 0, 3), 0);
    kvc_nodal_destroy(&c.r);
    int status = -1;
    // Waiting before reading works because the three short status lines fit in the terminal's
    // buffer, so korvosim can write them and end while nobody reads.
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::string err;
    char buf[4096];
    for (;;) { /* the child has ended: read what is left, then EIO */
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0)
            break;
        err.append(buf, static_cast<size_t>(n));
    }
    close(master);
    /* three rewrites of one line, then its end (the terminal turns LF into CR LF) */
    static const std::regex line("\r(korvosim: step ([1-3]) of 3, 1 iteration, [^\r\n\x1b]*)\x1b\\[K");
    // The pattern is one rewrite: a carriage return to go back to the start of the line, the text,
    // then the sequence that clears the rest of the line, so that nothing remains of a longer text
    // before it. The text may hold no control character, so two rewrites cannot be taken for one.
    int n = 0;
    for (std::sregex_iterator i(err.begin(), err.end(), line), e; i != e; ++i)
        EXPECT_EQ((*i)[2].str(), std::to_string(++n));
    EXPECT_EQ(n, 3) << err;
    // The size is checked first because size() - 2 would wrap around on a shorter text and substr
    // would throw. For such a text the whole of it is compared, and the test fails with a message.
    EXPECT_EQ(err.substr(err.size() >= 2 ? err.size() - 2 : 0), "\r\n") << err;
    // One line end in all shows that the three status texts shared a line, and that it was closed
    // once, at the end of the run.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

TEST(Program, ALoadThatIsNotFiniteEndsTheRunWithAbortAndIsRecordedAsItCame)
{
    // Three steps are asked for but only two are driven, so the third motion would be due if the
    // force that is not finite went unnoticed. drive cannot be used, since it sends its own
    // forces.
    Process sim("korvosim", {"--nodes", "1", "--steps", "3", "--dynamics", "rigid", "--stiffness", "1,1,1,1,1,1"});
    unsigned port = port_of(sim.first_line());
    ASSERT_NE(port, 0u);
    Nodal c;
    ASSERT_EQ(kvc_nodal_init(&c.r, 0, 1, 0, KVC_ROT_MAT, 0), 0);
    ASSERT_EQ(kvc_inet_init(&c.r.kvc, "127.0.0.1", static_cast<unsigned short>(port)), 0);
    ASSERT_EQ(kvc_nodal_negotiate_request(&c.r), 0);
    c.r.kvc.data_and_next = 1;
    for (unsigned s = 0; s < 2; ++s) {
        ASSERT_EQ(kvc_nodal_get_motion(&c.r), 0);
        // Step 0 gets an ordinary force and step 1 the NaN, so that the step number in the message
        // means something. Only the second component of node 0 is set, hence "node_f 0 0 nan 0" in
        // the record.
        c.r.n_d_f[1] = s >= 1 ? NAN : 1.0;
        ASSERT_EQ(kvc_nodal_put_forces(&c.r, 1), 0);
    }
    // korvosim finds the state not finite when it has taken in the forces of step 1, so the client
    // learns of it at the next motion it asks for. The -1 alone could be a broken connection; the
    // command shows that the end was announced.
    EXPECT_EQ(kvc_nodal_get_motion(&c.r), -1);
    EXPECT_EQ(c.r.kvc.cmd, ES_ABORT);
    kvc_nodal_destroy(&c.r);
    EXPECT_EQ(sim.wait(10), 1) << sim.err();
    EXPECT_EQ(sim.err(), "korvosim: step 1 iteration 0: the state of node 0 is not finite: the peer sent it a force "
                         "that is not finite; ending the run\n");
    // The record keeps the load that ended the run, NaN included, and closes with its own end
    // line, different from the "end done" of a complete run.
    EXPECT_NE(sim.out().find("step 1 iter 0 cmd REGULAR_DATA_AND_GOTO_NEXT_STEP\nnode_f 0 0 nan 0\nnode_m 0 0 0 0\n"
                             "end non-finite\n"),
              std::string::npos)
        << sim.out();
}

TEST(Program, ARecordThatCannotBeWrittenEndsTheRunWithAbortAndStatusOne)
{
    // /dev/full can be opened but refuses every write for lack of space. The failure thus comes
    // during the run and not at set-up, where a path that cannot be opened is refused before
    // korvosim listens.
    Process sim("korvosim", {"--nodes", "1", "--steps", "2", "--record", "/dev/full"});
    unsigned port = port_of(sim.first_line());
    ASSERT_NE(port, 0u);
    Nodal c;
    // -1 says only that some call in drive failed; the command checked next tells an announced end
    // from a lost connection.
    EXPECT_EQ(drive(c, port, 1, 0, 2), -1);
    EXPECT_EQ(c.r.kvc.cmd, ES_ABORT);
    kvc_nodal_destroy(&c.r);
    EXPECT_EQ(sim.wait(10), 1);
    // rfind with position 0 tests whether the text starts with the message. What may follow it is
    // left open.
    EXPECT_EQ(sim.err().rfind("korvosim: writing the record failed (No space left on device); ending the run\n", 0), 0u)
        << sim.err();
}

/* What a reader of a record may take while korvosim writes it: the text up
** to its last line end and, without an end line yet, without the last
** message (from the last step line on), which may still be growing.  text
** is the end of the record (it holds a whole message or more); the result
** is the length of what may be taken of it. */
size_t whole_messages(const std::string &text)
{
    // t is the offset just after the last line end. Without any line end rfind gives npos, and
    // npos + 1 wraps to 0, so nothing is taken.
    const size_t t = text.rfind('\n') + 1;
    // The start of the last complete line. The search begins at t - 2 to step over the line end
    // that closes this very line, at t - 1; for t below 2 that would wrap, and the line starts at
    // 0 anyway.
    const size_t last_line = t < 2 ? 0 : text.rfind('\n', t - 2) + 1;
    // After an end line nothing more is written, so the last message is known to be whole and
    // everything can be taken.
    if (t > 0 && text.compare(last_line, 4, "end ") == 0)
        return t;
    // The last step line is the start of the message that may still grow, so the cut is made right
    // before it. In "step 0\na\nstep 1\nb\n", t is 18, the last match lies at 8 and the result is
    // 9: message 0 is taken and message 1 left, although its text ends with a line end.
    const size_t step = text.rfind("\nstep ", t);
    return step == std::string::npos ? t : step + 1;
}

TEST(Program, ARecordReadWhileItIsWrittenGivesOnlyWholeMessagesOfTheFinalRecord)
{
    TempDir dir;
    const std::string rec = dir.file("record.txt");
    // Many nodes make each message long, which gives the reader a chance to catch one half
    // written, and many steps make the record outgrow the part that is read at a time.
    const unsigned nodes = 500, steps = 200;
    Process sim("korvosim", {"--nodes", std::to_string(nodes), "--steps", std::to_string(steps), "--record", rec,
                             "--record-sent", "--no-progress"});
    unsigned port = port_of(sim.first_line());
    ASSERT_NE(port, 0u);
    // A value that drive never returns, so a thread that did not get to its end can be told from a
    // run that failed. The thread writes it and the test reads it only after the join.
    int driven = -2;
    std::thread peer([&] {
        Nodal c;
        driven = drive(c, port, nodes, 0, steps);
    });
    /* A reader that polls the end of the record (its last 600 kB, more than
    ** two messages), as fast as it can. */
    struct View {
        size_t from, to; /* the part of the record it took */
        size_t hash;     /* of those bytes */
        size_t seen_to;  /* where the text it saw ended */
        bool line_end;   /* that text ended with a line end */
    };
    // A hash is kept for each view and not its text: the reader runs as fast as it can, and each
    // view may be hundreds of kilobytes.
    std::vector<View> views;
    // korvosim must have created the record by the time it prints the port line, since nothing
    // else is waited for here.
    const int fd = open(rec.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // Larger than the 600000 bytes aimed at, because the record may grow between fstat and pread.
    // The read can then return more than the size suggested, and that is welcome.
    std::vector<char> buf(1 << 20);
    while (sim.running()) {
        struct stat st;
        ASSERT_EQ(fstat(fd, &st), 0);
        const size_t size = static_cast<size_t>(st.st_size);
        // A record of 1000000 bytes is read from 400000 on, one of up to 600000 bytes from its
        // start. The view may begin in the middle of a line; only its end is required to lie
        // between messages.
        const size_t from = size > 600000 ? size - 600000 : 0;
        const ssize_t got = pread(fd, buf.data(), buf.size(), static_cast<off_t>(from));
        ASSERT_GE(got, 0);
        const std::string text(buf.data(), static_cast<size_t>(got));
        // Until a step line has appeared there is only the head of the record, which
        // whole_messages is not meant for.
        if (text.find("\nstep ") == std::string::npos)
            continue;
        const size_t take = whole_messages(text);
        // Offsets are stored relative to the whole record, so that each view can be laid over the
        // final text once the run is over.
        views.push_back({from, from + take, std::hash<std::string>()(text.substr(0, take)), from + text.size(),
                         !text.empty() && text.back() == '\n'});
    }
    close(fd);
    // The join comes before driven is read, and with it the client's part is complete.
    peer.join();
    EXPECT_EQ(driven, 0);
    EXPECT_EQ(sim.wait(10), 0) << sim.err();
    const std::string final_text = korvo_test::read_file(rec);
    ASSERT_EQ(final_text.substr(final_text.size() - 9), "end done\n");
    // True at the end of the record and wherever a message or the end line begins. The end is
    // tested first, as there is nothing left to compare there.
    auto boundary = [&final_text](size_t at) {
        return at == final_text.size() || final_text.compare(at, 5, "step ") == 0 ||
               final_text.compare(at, 4, "end ") == 0;
    };
    unsigned inside = 0, at_a_line_end = 0;
    for (const View &v : views) {
        ASSERT_LE(v.to, final_text.size());
        // Equal hashes show that what the reader took was already final: korvosim only adds to the
        // record and does not go back to change it. Both hashes are made in this process, which is
        // all that std::hash promises to keep equal.
        ASSERT_EQ(std::hash<std::string>()(final_text.substr(v.from, v.to - v.from)), v.hash)
            << "the view of bytes " << v.from << " to " << v.to << " differs from the final record";
        ASSERT_TRUE(boundary(v.to)) << "the view of bytes " << v.from << " to " << v.to << " ends inside a message";
        // This looks at all the text the reader saw, before whole_messages cut it. The counts
        // depend on timing, so they are reported and not asserted; they tell whether a run put the
        // cut to the test at all.
        if (!boundary(v.seen_to)) {
            ++inside;
            at_a_line_end += v.line_end;
        }
    }
    /* How often the reader caught a message being written, and how often at
    ** one of its line ends (where taking the text to its last line end
    ** alone would have given a message that is not whole). */
    RecordProperty("views", static_cast<int>(views.size()));
    RecordProperty("views_inside_a_message", static_cast<int>(inside));
    RecordProperty("of_them_at_a_line_end", static_cast<int>(at_a_line_end));
}

TEST(Program, RefusedNegotiationIsExplainedAndEndsWithStatusOne)
{
    // The client below asks for 3 nodes without labels, so two things differ at once. The message
    // must set out both sides in full, the parts that agree included.
    Process sim("korvosim", {"--nodes", "2", "--labels"});
    unsigned port = port_of(sim.first_line());
    ASSERT_NE(port, 0u);
    Nodal c;
    EXPECT_EQ(drive(c, port, 3, 0, 1), -1);
    EXPECT_EQ(c.r.kvc.cmd, ES_ABORT);
    kvc_nodal_destroy(&c.r);
    EXPECT_EQ(sim.wait(10), 1);
    EXPECT_NE(sim.err().find("korvosim: negotiation refused: the peer asks for nodal, 3 nodes, no reference node, "
                             "no labels, no accelerations, node orientation mat; korvosim offers nodal, 2 nodes, "
                             "no reference node, labels, no accelerations, node orientation mat\n"),
              std::string::npos)
        << sim.err();
    // Even a refused run leaves a closed record: the negotiation with its answer, the time step
    // and an end line with the reason, but no step.
    EXPECT_NE(sim.out().find("answer ABORT\ndt 0.05\nend refused\n"), std::string::npos) << sim.out();
}

TEST(Program, HelpDocumentsEveryOption)
{
    Result r = korvo_test::run("korvosim", {"tcp", "--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // Besides the options, the list holds pieces of the conventions a client's author has to know:
    // the time of a step, the port line, the two ways to build a rotation and the order of a
    // matrix's entries.
    for (const char *opt : {"--host",
                            "--port",
                            "--timeout",
                            "--nodes",
                            "--modes",
                            "--refnode",
                            "--labels",
                            "--accels",
                            "--rot",
                            "--ref-rot",
                            "--ref-label",
                            "--label-base",
                            "--steps",
                            "--max-iters",
                            "--dt",
                            "--omega",
                            "--damping",
                            "--record",
                            "--record-sent",
                            "--piece",
                            "--pause",
                            "--close-mid-block",
                            "--bad-command",
                            "--fault-step",
                            "--fault-iter",
                            "--refuse",
                            "--listen-delay",
                            "--dynamics",
                            "--x0",
                            "--r0",
                            "--motion rotate:",
                            "--motion heave:",
                            "--motion pitch:",
                            "--mass",
                            "--inertia",
                            "--stiffness",
                            "--damper",
                            "--gravity",
                            "--mode-freq",
                            "--mode-mass",
                            "--progress",
                            "--no-progress",
                            "t = (s+1)*dt",
                            "korvosim: listening on HOST:PORT",
                            "R1(a1) R2(a2) R3(a3)",
                            "exp([theta]x)",
                            "(i-1)+3(j-1)"})
        EXPECT_NE(r.out.find(opt), std::string::npos) << opt;
    /* the front end's help includes it */
    Result all = korvo_test::run("korvosim", {"--help"});
    EXPECT_EQ(all.status, 0);
    // The transport's help must appear word for word in the general one, so the checks above hold
    // for both.
    EXPECT_NE(all.out.find(r.out), std::string::npos);
}

// One refused command line. Rows are written as brace lists in the order of the members, and most
// leave out the last one to take its default.
struct BadLine {
    std::vector<std::string> args; /* the command line after the program name */
    std::string message;           /* the line on standard error */
    bool usage = true;             /* the usage line follows (a set-up failure has none) */
};

// Each row of bad_lines is run through this fixture, which holds nothing itself. These runs are
// listed as Lines/BadOptions, apart from the plain BadOptions test further down.
class BadOptions : public testing::TestWithParam<BadLine> {};

TEST_P(BadOptions, AreRefusedWithAMessageAndStatusOne)
{
    Result r = korvo_test::run("korvosim", GetParam().args, "", "", 10);
    EXPECT_EQ(r.status, 1);
    // An empty standard output means that the port line was not printed: the refusal comes before
    // korvosim offers itself to a client.
    EXPECT_EQ(r.out, "");
    // The message must be the first line, complete up to its line end, so added words at the end
    // of a message fail as well.
    EXPECT_EQ(r.err.rfind(std::string("korvosim: ") + GetParam().message + "\n", 0), 0u) << r.err;
    // Compared in both directions: a wrong command line must show the usage, and a failure of
    // set-up, such as a host that cannot be resolved, must not.
    EXPECT_EQ(r.err.find("usage: korvosim") != std::string::npos, GetParam().usage) << r.err;
}

/* The refusal's words for a --r0 that is none of its forms. */
const std::string r0_forms = "euler123:A,B,C, theta:TX,TY,TZ or mat:R11,R21,...,R33; radians";

/* A node file of the kind a user writes, labelled. */
const std::string example_nodes = std::string(KORVO_SOURCE_DIR) + "/tests/korvosim/nodes_example.txt";

/* Every refused command line: bad values, options that the run would leave
** unused, layouts that cannot be served. */
const std::vector<BadLine> bad_lines = {
    BadLine{{}, "give --nodes N or --modes M"},
    BadLine{{"--nodes", "2", "--modes", "2"}, "give only one of --nodes and --modes"},
    BadLine{{"--nodes", "3x"}, "invalid value '3x' for --nodes (a count from 0 to 1000000)"},
    BadLine{{"--nodes", "-1"}, "invalid value '-1' for --nodes (a count from 0 to 1000000)"},
    BadLine{{"--nodes", "0"}, "need at least 1 node or the reference node"},
    BadLine{{"--modes", "0"}, "need at least 1 mode or the reference node"},
    BadLine{{"--nodes", "1", "--bogus"}, "unknown option --bogus"},
    BadLine{{"--nodes", "1", "stray"}, "unexpected argument 'stray'"},
    BadLine{{"--nodes", "1", "--steps"}, "option --steps needs a value"},
    BadLine{{"--nodes", "1", "--refnode=yes"}, "option --refnode takes no value"},
    BadLine{{"--nodes", "1", "--port", "65536"}, "invalid value '65536' for --port (a port from 0 to 65535)"},
    BadLine{{"--nodes", "1", "--rot", "quaternion"},
            "invalid value 'quaternion' for --rot (mat, theta, euler123 or none)"},
    BadLine{{"--nodes", "1", "--refnode", "--ref-rot", "none"},
            "invalid value 'none' for --ref-rot (mat, theta or euler123)"},
    BadLine{{"--nodes", "1", "--ref-rot", "theta"}, "--ref-rot needs --refnode"},
    BadLine{{"--modes", "2", "--labels"}, "a modal coupling has no labels and no accelerations"},
    BadLine{{"--modes", "2", "--rot", "theta"}, "--rot is for a nodal coupling"},
    BadLine{{"--nodes", "1", "--steps", "0"}, "invalid value '0' for --steps (a count from 1 to 100000000)"},
    BadLine{{"--nodes", "1", "--dt", "0"}, "invalid value '0' for --dt (a positive number of seconds, at most 1e6)"},
    BadLine{{"--nodes", "1", "--damping", "1"},
            "invalid value '1' for --damping (ratios from 0 to below 1, Z or Z1,Z2,...)"},
    BadLine{{"--nodes", "1", "--omega", "1,2"}, "invalid value '1,2' for --omega (three numbers WX,WY,WZ)"},
    BadLine{{"--nodes", "1", "--omega", "1,2,3,4"}, "invalid value '1,2,3,4' for --omega (three numbers WX,WY,WZ)"},
    BadLine{{"--nodes", "1", "--dynamics", "elastic"},
            "invalid value 'elastic' for --dynamics (prescribed, rigid or linear)"},
    BadLine{{"--nodes", "1", "--dynamics", "linear"}, "--dynamics linear is for a modal coupling (--modes)"},
    BadLine{{"--modes", "1", "--dynamics", "rigid"},
            "--dynamics rigid needs a rigid body: nodes (--nodes) or the reference node (--refnode)"},
    BadLine{{"--nodes", "1", "--dynamics", "rigid", "--mass", "0"},
            "invalid value '0' for --mass (a positive number, at most 1e12)"},
    BadLine{{"--nodes", "1", "--dynamics", "rigid", "--mass", "inf"},
            "invalid value 'inf' for --mass (a positive number, at most 1e12)"},
    BadLine{{"--nodes", "1", "--dynamics", "rigid", "--inertia", "1,0,1"},
            "invalid value '1,0,1' for --inertia (three positive numbers IXX,IYY,IZZ)"},
    BadLine{{"--nodes", "1", "--dynamics", "rigid", "--stiffness", "1,2,3,4,5"},
            "invalid value '1,2,3,4,5' for --stiffness (six numbers KX,KY,KZ,KRX,KRY,KRZ, 0 or positive)"},
    BadLine{{"--nodes", "1", "--dynamics", "rigid", "--damper", "1,2,3,4,5,-6"},
            "invalid value '1,2,3,4,5,-6' for --damper (six numbers CX,CY,CZ,CRX,CRY,CRZ, 0 or positive)"},
    BadLine{{"--nodes", "1", "--dynamics", "rigid", "--gravity", "0,0,"},
            "invalid value '0,0,' for --gravity (three numbers GX,GY,GZ)"},
    BadLine{{"--modes", "3", "--dynamics", "linear", "--mode-freq", "1,2"},
            "--mode-freq takes one frequency or one per mode (3)"},
    BadLine{{"--modes", "3", "--dynamics", "linear", "--mode-freq", "1,-2,3"},
            "invalid value '1,-2,3' for --mode-freq (positive frequencies in Hz below 1e6, F or F1,F2,...)"},
    BadLine{{"--modes", "3", "--dynamics", "linear", "--mode-mass", "-1"},
            "invalid value '-1' for --mode-mass (positive numbers up to 1e12, MU or MU1,MU2,...)"},
    BadLine{{"--nodes", "1", "--x0", "1,2"}, "invalid value '1,2' for --x0 (three numbers X,Y,Z)"},
    BadLine{{"--nodes", "1", "--r0", "1,2,3"}, "invalid value '1,2,3' for --r0 (" + r0_forms + ")"},
    BadLine{{"--nodes", "1", "--r0", "euler123:1,x,3"},
            "invalid value 'euler123:1,x,3' for --r0 (euler123 takes 3 numbers)"},
    BadLine{{"--nodes", "1", "--r0", "none:"}, "invalid value 'none:' for --r0 (" + r0_forms + ")"},
    BadLine{{"--nodes", "1", "--r0", "quat:1,0,0,0"}, "invalid value 'quat:1,0,0,0' for --r0 (" + r0_forms + ")"},
    BadLine{{"--nodes", "1", "--r0", "theta:1,2"}, "invalid value 'theta:1,2' for --r0 (theta takes 3 numbers)"},
    BadLine{{"--nodes", "1", "--r0", "theta:1,2,1e13"}, "invalid value 'theta:1,2,1e13' for --r0 (" + r0_forms + ")"},
    BadLine{{"--nodes", "1", "--r0", "mat:1,0,0,0,1,0,0,0"},
            "invalid value 'mat:1,0,0,0,1,0,0,0' for --r0 (mat takes 9 numbers)"},
    BadLine{
        {"--nodes", "1", "--r0", "mat:1,0,0,0,1,0,0,0,-1"},
        "invalid value 'mat:1,0,0,0,1,0,0,0,-1' for --r0 (the matrix is not a rotation (orthonormal, determinant 1))"},
    BadLine{{"--nodes", "1", "--r0", "mat:1,0,0,0,1,0,0,0,1.001"},
            "invalid value 'mat:1,0,0,0,1,0,0,0,1.001' for --r0 (the matrix is not a rotation (orthonormal, "
            "determinant 1))"},
    BadLine{
        {"--nodes", "1", "--r0", "mat:0,1,0,1,0,0,0,0,1"},
        "invalid value 'mat:0,1,0,1,0,0,0,0,1' for --r0 (the matrix is not a rotation (orthonormal, determinant 1))"},
    BadLine{{"--nodes", "1", "--motion", "spin:1,2,3"},
            "invalid value 'spin:1,2,3' for --motion (rotate:WX,WY,WZ, heave:AX,AY,AZ,F or pitch:AX,AY,AZ,AMP,F)"},
    BadLine{{"--nodes", "1", "--motion", "heave:0,0,1"}, "invalid value 'heave:0,0,1' for --motion (heave:AX,AY,AZ,F)"},
    BadLine{{"--nodes", "1", "--motion", "heave:0,0,1,0"}, "the frequency of the motion (--motion) must be positive"},
    BadLine{{"--nodes", "1", "--motion", "pitch:0,0,0,0.1,1"},
            "the axis of the pitch motion (--motion) must not be zero"},
    BadLine{{"--nodes", "1", "--dynamics", "rigid", "--motion", "heave:0,0,1,1"},
            "--motion is for --dynamics prescribed"},
    BadLine{{"--nodes", "1", "--dynamics", "rigid", "--omega", "0,0,1"}, "--omega is for --dynamics prescribed"},
    BadLine{{"--nodes", "1", "--mass", "2"},
            "--mass is for a rigid body: --dynamics rigid, or --dynamics linear with --refnode"},
    BadLine{{"--modes", "1", "--dynamics", "linear", "--gravity", "0,0,-9.81"},
            "--gravity is for a rigid body: --dynamics rigid, or --dynamics linear with --refnode"},
    BadLine{{"--modes", "1", "--mode-freq", "2"}, "--mode-freq is for --dynamics linear"},
    BadLine{{"--nodes", "1", "--timeout", "nan"},
            "invalid value 'nan' for --timeout (0, for ever, or 0.001 to 1e6 seconds)"},
    BadLine{{"--nodes", "1", "--bad-command", "4"}, "the bad command 4 is a valid command"},
    BadLine{{"--nodes", "1", "--bad-command", "256"}, "invalid value '256' for --bad-command (a byte from 0 to 255)"},
    BadLine{{"--nodes", "1", "--steps", "2", "--close-mid-block", "--fault-step", "2"},
            "the fault step lies beyond the last step"},
    BadLine{{"--nodes", "1", "--piece", "0"}, "invalid value '0' for --piece (a number of bytes from 1 to 1000000000)"},
    BadLine{{"--nodes", "1", "--host", "no.such.host.invalid"},
            "cannot resolve the host 'no.such.host.invalid'",
            false},
    BadLine{{"--nodes", "1", "--record", "/no/such/dir/rec"},
            "cannot open the record file /no/such/dir/rec (No such file or directory)",
            false},
    /* ranges named with their option */
    BadLine{{"--nodes", "1", "--dt", "1e300"},
            "invalid value '1e300' for --dt (a positive number of seconds, at most 1e6)"},
    BadLine{{"--nodes", "1", "--timeout", "1e-7"},
            "invalid value '1e-7' for --timeout (0, for ever, or 0.001 to 1e6 seconds)"},
    BadLine{{"--nodes", "1", "--dynamics", "rigid", "--inertia", "1,1,5"},
            "the moments of inertia (--inertia) break the triangle inequality: each is at most the sum of the "
            "other two"},
    BadLine{{"--nodes", "1", "--dynamics", "rigid", "--inertia", "3,1,1.5"},
            "the moments of inertia (--inertia) break the triangle inequality: each is at most the sum of the "
            "other two"},
    BadLine{{"--nodes", "2", "--labels", "--label-base", "4294967295"},
            "the labels of 2 nodes from --label-base 4294967295 run past 4294967295"},
    /* per-mode lists */
    BadLine{{"--modes", "3", "--dynamics", "linear", "--mode-mass", "1,2"},
            "--mode-mass takes one mass or one per mode (3)"},
    BadLine{{"--modes", "3", "--damping", "0.1,0.2,0.3,0.4"}, "--damping takes one ratio or one per mode (3)"},
    BadLine{{"--modes", "2", "--dynamics", "linear", "--damping", "0.1,1"},
            "invalid value '0.1,1' for --damping (ratios from 0 to below 1, Z or Z1,Z2,...)"},
    BadLine{{"--modes", "3", "--dynamics", "linear", "--mode-q0", "0,1"},
            "--mode-q0 takes one coordinate or one per mode (3)"},
    BadLine{{"--modes", "3", "--dynamics", "linear", "--mode-qp0", "0,1,2,3"},
            "--mode-qp0 takes one rate or one per mode (3)"},
    BadLine{{"--modes", "2", "--dynamics", "linear", "--mode-q0", "0,nan"},
            "invalid value '0,nan' for --mode-q0 (numbers from -1e12 to 1e12, Q or Q1,Q2,...)"},
    BadLine{{"--modes", "2", "--dynamics", "linear", "--mode-qp0", "inf"},
            "invalid value 'inf' for --mode-qp0 (numbers from -1e12 to 1e12, V or V1,V2,...)"},
    BadLine{{"--modes", "2", "--dynamics", "linear", "--mode-mass", "1,0"},
            "invalid value '1,0' for --mode-mass (positive numbers up to 1e12, MU or MU1,MU2,...)"},
    /* options the run leaves unused */
    BadLine{{"--nodes", "1", "--dynamics", "rigid", "--damping", "0.1"},
            "--damping is the modes' damping ratio, for a modal coupling (--modes); a body's dampers are "
            "--damper"},
    BadLine{{"--nodes", "1", "--damping", "0.1"},
            "--damping is the modes' damping ratio, for a modal coupling (--modes); a body's dampers are "
            "--damper"},
    BadLine{{"--nodes", "2", "--rot", "none", "--dynamics", "rigid", "--inertia", "1,1,1"},
            "--inertia is for a body that turns, and nodes with --rot none only translate"},
    BadLine{{"--nodes", "2", "--rot", "none", "--dynamics", "rigid", "--stiffness", "1,1,1,0,2,0"},
            "the rotational entries of --stiffness (KRX,KRY,KRZ) are for a body that turns, and nodes with "
            "--rot none only translate"},
    BadLine{{"--nodes", "2", "--rot", "none", "--dynamics", "rigid", "--damper", "0,0,0,0,0,0.5"},
            "the rotational entries of --damper (CRX,CRY,CRZ) are for a body that turns, and nodes with "
            "--rot none only translate"},
    BadLine{{"--nodes", "1", "--stiffness", "1,1,1,1,1,1"},
            "--stiffness is for a rigid body: --dynamics rigid, or --dynamics linear with --refnode"},
    BadLine{{"--modes", "1", "--refnode", "--damper", "1,1,1,1,1,1"},
            "--damper is for a rigid body: --dynamics rigid, or --dynamics linear with --refnode"},
    BadLine{{"--modes", "1", "--dynamics", "linear", "--inertia", "1,1,1"},
            "--inertia is for a rigid body: --dynamics rigid, or --dynamics linear with --refnode"},
    BadLine{{"--modes", "2", "--x0", "1,2,3"},
            "--x0 is for the rigid body, which a modal coupling has only with --refnode"},
    BadLine{{"--modes", "2", "--r0", "euler123:0,0,1"},
            "--r0 is for the rigid body, which a modal coupling has only with --refnode"},
    BadLine{{"--modes", "2", "--motion", "heave:0,0,1,2"},
            "--motion is for the rigid body, which a modal coupling has only with --refnode"},
    BadLine{{"--modes", "2", "--omega", "0,0,1"},
            "--omega is for the rigid body, which a modal coupling has only with --refnode"},
    BadLine{{"--modes", "0", "--refnode", "--dynamics", "linear", "--mode-freq", "2"},
            "--mode-freq is for the modes: --modes M with M at least 1"},
    BadLine{{"--modes", "0", "--refnode", "--dynamics", "linear", "--mode-mass", "2"},
            "--mode-mass is for the modes: --modes M with M at least 1"},
    BadLine{{"--modes", "0", "--refnode", "--damping", "0.1"},
            "--damping is for the modes: --modes M with M at least 1"},
    BadLine{{"--modes", "0", "--refnode", "--dynamics", "linear", "--mode-q0", "0"},
            "--mode-q0 is for the modes: --modes M with M at least 1"},
    BadLine{{"--modes", "2", "--mode-qp0", "1"}, "--mode-qp0 is for --dynamics linear"},
    BadLine{{"--nodes", "1", "--labels", "--ref-label", "7"}, "--ref-label needs --refnode"},
    BadLine{{"--nodes", "1", "--refnode", "--ref-label", "7"},
            "--ref-label needs --labels (the reference node's label goes out only with them)"},
    BadLine{{"--modes", "1", "--refnode", "--ref-label", "7"},
            "--ref-label is for a nodal coupling (a modal coupling has no labels)"},
    BadLine{{"--nodes", "1", "--label-base", "7"}, "--label-base needs --labels"},
    BadLine{{"--modes", "1", "--label-base", "7"},
            "--label-base is for a nodal coupling (a modal coupling has no labels)"},
    BadLine{{"--nodes", "1", "--pause", "5"}, "--pause needs --piece"},
    BadLine{{"--modes", "1", "--node-file", "nodes.txt"}, "--node-file is for a nodal coupling"},
    BadLine{{"--modes", "2", "--node-x", "0,0,0,1,1,1"}, "--node-x is for a nodal coupling"},
    /* nodes where a structure has them */
    BadLine{{"--node-x", "0,0,0", "--node-file", example_nodes}, "give only one of --node-file and --node-x"},
    BadLine{{"--nodes", "2", "--node-x", "0,0,0"}, "--nodes 2, but --node-x places 1 node"},
    BadLine{{"--nodes", "4", "--node-x", "0,0,0,1"}, "invalid value '0,0,0,1' for --node-x (X,Y,Z for each node)"},
    BadLine{{"--nodes", "3", "--labels", "--node-file", example_nodes},
            "--nodes 3, but " + example_nodes + " places 4 nodes"},
    BadLine{{"--node-file", example_nodes}, example_nodes + " labels the nodes, which needs --labels"},
    BadLine{{"--node-file", example_nodes, "--labels", "--label-base", "7"},
            "--label-base and the labels of " + example_nodes + ": give only one"},
    BadLine{{"--node-file", "/no/such/nodes"}, "cannot open the node file /no/such/nodes (No such file or directory)"},
    BadLine{{"--nodes", "1", "--steps", "3", "--fault-step", "1"},
            "--fault-step needs --close-mid-block or --bad-command"},
    BadLine{{"--nodes", "1", "--fault-iter", "1"}, "--fault-iter needs --close-mid-block or --bad-command"},
};

/* "nodes_1_dt_1e300": the command line as a test name, a file of the
** source tree named from the tree's top (so that the name is the same in
** every checkout). */
std::string line_name(const testing::TestParamInfo<BadLine> &i)
{
    // The slash at the end makes the match stop at a directory name and drops it from the result,
    // so the node file of the examples becomes "tests/korvosim/nodes_example.txt".
    const std::string top = std::string(KORVO_SOURCE_DIR) + "/";
    std::string line;
    for (const std::string &a : i.param.args)
        line += (a.compare(0, top.size(), top) == 0 ? a.substr(top.size()) : a) + " ";
    // A command line without arguments would give an empty name, which the test library does not
    // accept. Since the name comes from the arguments alone, two rows with the same command line
    // would clash.
    return i.param.args.empty() ? "no_options" : korvo_test::case_name(line);
}

// A new row in bad_lines becomes a test by itself and also counts for the check of coverage below.
INSTANTIATE_TEST_SUITE_P(Lines, BadOptions, testing::ValuesIn(bad_lines), line_name);

/* An option that only some runs use is refused in the others: every such
** option of the table has a case above. */
TEST(BadOptions, CoverEveryOptionThatSomeRunsLeaveUnused)
{
    size_t n = 0;
    // The table is korvosim's own, so an option added there with a restricted use fails this test
    // until bad_lines has a row for it.
    const korvosim::OptionRow *rows = korvosim::tcp_options(&n);
    for (size_t i = 0; i < n; ++i) {
        if (rows[i].use == korvosim::OptUse::always)
            continue;
        // The space after the name keeps a longer option from standing in for a shorter one: a
        // message about --record-sent does not begin with "--record ".
        const std::string unused = std::string(rows[i].name) + " ";
        bool found = false;
        for (const BadLine &l : bad_lines) {
            const std::string m = l.message;
            // Only messages that begin with the option count. Those of the form "invalid value ...
            // for --rot" are about the value and say nothing on whether the run uses the option.
            found = found || m.compare(0, unused.size(), unused) == 0;
        }
        // An expectation and not an assertion, so one run names all the options that lack a row.
        EXPECT_TRUE(found) << rows[i].name << " has no case of a run that leaves it unused";
    }
}

TEST(Program, PortInUseIsRefused)
{
    Process first("korvosim", {"--nodes", "1"});
    // Reading the first line makes sure that the port is taken before the second korvosim tries
    // it. No client connects, so the first one goes on waiting and keeps the port.
    unsigned port = port_of(first.first_line());
    ASSERT_NE(port, 0u);
    Result r = korvo_test::run("korvosim", {"--nodes", "1", "--port", std::to_string(port)}, "", "", 10);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("korvosim: cannot bind to 127.0.0.1:" + std::to_string(port)), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}

} // namespace
