/*
** process.cpp: starting programs under test with their output in files.
*/
#include "process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace korvo_test {

/* korvosim plays the solver: it always runs natively from the build's own
** bin folder, even when the programs under test are a Windows build. */
static bool is_native_tool(const std::string &name)
{
    return name == "korvosim";
}

static std::string env_or(const char *var, const std::string &fallback)
{
    const char *v = std::getenv(var);
    // A variable that is set but empty counts as unset and gives the fallback.
    return v && *v ? std::string(v) : fallback;
}

std::string bin_path(const std::string &name)
{
    if (is_native_tool(name))
        return env_or("KORVO_SIM_DIR", KORVO_DEFAULT_BIN_DIR) + "/" + name;
    return env_or("KORVO_BIN_DIR", KORVO_DEFAULT_BIN_DIR) + "/" + name + env_or("KORVO_EXE_SUFFIX", "");
}

bool windows_build()
{
    return env_or("KORVO_EXE_SUFFIX", "") == ".exe";
}

std::string fold_crlf(const std::string &text)
{
    std::string s;
    s.reserve(text.size());
    // A CR is dropped only when the very next character is LF, so CR CR LF becomes CR LF, and a CR
    // at the end of the text stays.
    for (size_t i = 0; i < text.size(); i++)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            s += text[i];
    return s;
}

TempDir::TempDir()
{
    const char *tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/korvo-test-XXXXXX";
    // mkdtemp() writes the chosen name over the X's in place, so it needs a writable copy with its
    // own terminating NUL.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        throw std::runtime_error("mkdtemp failed: " + std::string(std::strerror(errno)));
    path_ = buf.data();
}

TempDir::~TempDir()
{
    std::string cmd = "rm -rf '" + path_ + "'";
    if (std::system(cmd.c_str()) != 0) {
        /* nothing more to do in a destructor */
    }
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    // A file that cannot be opened gives an empty string, so out() and err() may be called before
    // the child has created its files.
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

static std::vector<std::string> split_words(const std::string &s)
{
    std::vector<std::string> w;
    std::istringstream in(s);
    std::string x;
    while (in >> x)
        w.push_back(x);
    return w;
}

Process::Process(const std::string &program, const std::vector<std::string> &args, const std::string &dir,
                 const std::string &stdin_text, unsigned closed)
{
    // Written before the fork, even when the text is empty, because the child opens this file for
    // reading and gives up if it is missing.
    write_file(io_.file("stdin"), stdin_text);
    crlf_ = windows_build() && !is_native_tool(program);
    std::vector<std::string> argv;
    const char *launcher = std::getenv(is_native_tool(program) ? "KORVO_SIM_LAUNCHER" : "KORVO_LAUNCHER");
    // The launcher is split at white space, so it may carry options: "valgrind -q" becomes two
    // arguments ahead of the program. Quotes are not interpreted.
    if (launcher && *launcher)
        argv = split_words(launcher);
    argv.push_back(program.find('/') == std::string::npos ? bin_path(program) : program);
    argv.insert(argv.end(), args.begin(), args.end());
    // These pointers refer to the strings inside argv, which must not change from here until the
    // exec; execvp() needs the null at the end.
    std::vector<char *> cargv;
    for (std::string &a : argv)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);

    std::string in = io_.file("stdin"), out = io_.file("stdout"), err = io_.file("stderr");
    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        int fi = open(in.c_str(), O_RDONLY);
        int fo = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int fe = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // 126 reports a failed set-up and 127 a failed exec, both seen by the parent through
        // wait(). _exit() keeps the child from flushing stdio buffers copied from the test
        // program.
        if (fi < 0 || fo < 0 || fe < 0)
            _exit(126);
        dup2(fi, 0);
        dup2(fo, 1);
        dup2(fe, 2);
        // Closing comes after the redirection, bit by descriptor: closed = 5 (stdin and stderr)
        // closes 0 and 2 and leaves 1 on its file.
        for (int fd = 0; fd < 3; fd++)
            if (closed & (1u << fd))
                close(fd);
        // The stream files are already open, so a relative TMPDIR still works; a relative program
        // path containing a slash is resolved in the new directory.
        if (!dir.empty() && chdir(dir.c_str()) != 0)
            _exit(126);
        execvp(cargv[0], cargv.data());
        _exit(127);
    }
}

Process::~Process()
{
    // pid_ is -1 once the child has been reaped, so a process number the system has given out
    // again is not killed.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

static int decode(int st)
{
    if (WIFEXITED(st))
        return WEXITSTATUS(st);
    // The shell's convention: a program ended by SIGKILL (9) gives 137.
    if (WIFSIGNALED(st))
        return 128 + WTERMSIG(st);
    return -1;
}

int Process::wait(double timeout_s)
{
    // Already reaped, here or by running(): the stored status is returned, so wait() can be called
    // again.
    if (pid_ < 0)
        return status_;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
    for (;;) {
        int st = 0;
        // Polled before the deadline is checked, so a program that has already ended gives its
        // status even with a time-out of 0.
        pid_t r = waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
            pid_ = -1;
            status_ = decode(st);
            return status_;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid_, SIGKILL);
            // Blocks until the killed child is reaped, so that no zombie is left.
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
            status_ = -1;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void Process::signal(int sig)
{
    if (pid_ > 0)
        kill(pid_, sig);
}

bool Process::running()
{
    if (pid_ < 0)
        return false;
    int st = 0;
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
        pid_ = -1;
        // waitpid() hands out the status a single time, so it must be kept here for a later
        // wait().
        status_ = decode(st);
        return false;
    }
    return true;
}

std::string Process::out() const
{
    std::string s = read_file(io_.file("stdout"));
    return crlf_ ? fold_crlf(s) : s;
}

std::string Process::err() const
{
    std::string s = read_file(io_.file("stderr"));
    return crlf_ ? fold_crlf(s) : s;
}

std::string Process::first_line(double timeout_s)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
    while (std::chrono::steady_clock::now() < deadline) {
        std::string s = out();
        // Text without a newline does not count as a line yet, so a half-written first line is not
        // returned.
        size_t nl = s.find('\n');
        if (nl != std::string::npos)
            return s.substr(0, nl);
        if (!running())
            return "";
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return "";
}

Result run(const std::string &program, const std::vector<std::string> &args, const std::string &dir,
           const std::string &stdin_text, double timeout_s, unsigned closed)
{
    Process p(program, args, dir, stdin_text, closed);
    int st = p.wait(timeout_s);
    // The streams are read after wait() and before p is destroyed, because its TempDir takes the
    // files with it.
    return Result{st, p.out(), p.err()};
}

} // namespace korvo_test
