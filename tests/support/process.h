/*
** process.h: running the kit's programs from tests, as a user would.
**
** Programs are found in the folder named by the environment variable
** KORVO_BIN_DIR (default: the build's bin folder) and started through the
** launcher named by KORVO_LAUNCHER (empty: run directly; "wine": a Windows
** build).  Standard output and error go to files, not pipes, so that a
** launcher that keeps pipes open cannot hang a test; they are read back
** whole after the program ends, or while it runs.
**
** korvosim, the solver's stand-in, is the exception: it always runs
** natively, from KORVO_SIM_DIR (default: the build's bin folder), so that a
** Windows build of the peers is tested against the same solver side.  It
** has a launcher of its own, KORVO_SIM_LAUNCHER (empty: run directly), which
** the memcheck tests use to run it under valgrind.
** KORVO_EXE_SUFFIX (".exe" for a Windows build) is appended to the others.
**
** A Windows program writes its console streams in text mode, every line
** ending in CR LF.  Process::out()/err() (and so run()) give them back with
** each CR LF folded to LF, so that one expected text serves both builds;
** files a Windows program writes are read as they are (read_file), and a
** test that checks their bytes says how Windows differs (windows_build()).
*/
#ifndef KORVO_TEST_PROCESS_H
#define KORVO_TEST_PROCESS_H

#include <string>
#include <sys/types.h>
#include <vector>

namespace korvo_test {

/* The path of program name under test, e.g. bin_path("korvosim"). */
std::string bin_path(const std::string &name);

/* True when the programs under test are a Windows build
** (KORVO_EXE_SUFFIX is ".exe"); korvosim is native either way. */
bool windows_build();

/* text with every CR LF folded to LF (a lone CR stays). */
std::string fold_crlf(const std::string &text);

/* A fresh private directory, removed with its contents on destruction. */
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_; /* absolute path of the directory */
};

std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &text);

/* Standard streams a program can be started without (or-ed together for
** Process's closed argument): the descriptor is simply not open in it. */
enum ClosedStream : unsigned {
    closed_stdin = 1,  /* descriptor 0 */
    closed_stdout = 2, /* descriptor 1 */
    closed_stderr = 4  /* descriptor 2 */
};

/* A program started in the background. */
class Process {
public:
    /* Starts bin_path(program) with args in dir (empty: the current one),
    ** with stdin_text (if any) on standard input, and without the standard
    ** streams named in closed (ClosedStream bits); out() and err() of a
    ** closed one stay empty. */
    Process(const std::string &program, const std::vector<std::string> &args, const std::string &dir = "",
            const std::string &stdin_text = "", unsigned closed = 0);
    ~Process(); /* kills the program if it is still running */
    Process(const Process &) = delete;
    Process &operator=(const Process &) = delete;

    /* Waits up to timeout_s seconds; returns the exit status, 128+signal
    ** when a signal ended it, or -1 on time-out (the program is then
    ** killed). */
    int wait(double timeout_s = 30);
    /* Sends a signal to the program. */
    void signal(int sig);
    bool running();
    std::string out() const; /* standard output so far */
    std::string err() const; /* standard error so far */
    /* Waits until standard output holds a whole first line; returns it
    ** (empty on time-out or if the program ended first). */
    std::string first_line(double timeout_s = 10);
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;    /* the child, -1 once reaped */
    int status_ = -1;   /* exit status once reaped */
    TempDir io_;        /* holds the stdout, stderr and stdin files */
    bool crlf_ = false; /* a Windows program: fold CR LF in out()/err() */
};

/* The result of a program run to its end. */
struct Result {
    int status;      /* exit status, 128+signal, or -1 on time-out */
    std::string out; /* standard output */
    std::string err; /* standard error */
};

/* Runs a program to its end (at most timeout_s seconds); closed as for
** Process. */
Result run(const std::string &program, const std::vector<std::string> &args, const std::string &dir = "",
           const std::string &stdin_text = "", double timeout_s = 30, unsigned closed = 0);

} // namespace korvo_test

#endif
