/*
** fp_support.cpp: helpers of the file-peer tests.
*/
#include "fp_support.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

namespace fp {

// Lets tests follow other programs through the files and output they leave. Text read by text,
// out, err and run goes through lf, so one expected string fits both kinds of line end; wait_for
// is the polling loop under the other two waits. SmallMemory alters the test process's own
// environment and address-space limit, which programs started during its lifetime inherit.
std::string lf(const std::string &raw)
{
    std::string out;
    // A CR is dropped only before an LF: "a\r\nb\rc" becomes "a\nb\rc".
    for (size_t i = 0; i < raw.size(); ++i)
        if (!(raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n'))
            out += raw[i];
    return out;
}

std::string text(const std::string &path)
{
    return lf(korvo_test::read_file(path));
}

std::string out(const korvo_test::Process &p)
{
    return lf(p.out());
}

std::string err(const korvo_test::Process &p)
{
    return lf(p.err());
}

korvo_test::Result run(const std::string &program, const std::vector<std::string> &args, const std::string &dir)
{
    korvo_test::Result r = korvo_test::run(program, args, dir);
    r.out = lf(r.out);
    r.err = lf(r.err);
    return r;
}

std::string flag_text(const std::string &value)
{
    return "UPDATE,N,0,0,1\nFLAG,I,1,1,0\n" + value;
}

bool wait_for(const std::function<bool()> &cond, double timeout_s)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
    for (;;) {
        if (cond())
            return true;
        // Looks once more after the deadline, since the condition may have come true while this
        // thread was held up after its last check.
        if (std::chrono::steady_clock::now() > deadline)
            return cond();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool wait_for_text(const std::string &path, const std::string &want, double timeout_s)
{
    return wait_for([&] { return text(path) == want; }, timeout_s);
}

bool wait_for_err(const korvo_test::Process &p, const std::string &needle, double timeout_s)
{
    return wait_for([&] { return err(p).find(needle) != std::string::npos; }, timeout_s);
}

// Occurrences do not overlap: "aa" is found once in "aaa". needle must not be empty, as the search
// moves on by its length.
int count(const std::string &hay, const std::string &needle)
{
    int n = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + needle.size()))
        ++n;
    return n;
}

std::map<std::string, std::string> split_record(const std::string &record)
{
    std::map<std::string, std::string> by_pair;
    std::istringstream in(record);
    std::string line, block;
    auto flush = [&] {
        if (block.empty())
            return;
        // The order decides: a block with both ref_ and node_ lines is "rigid". The leading "\n"
        // ties each match to the start of a line after the block's first.
        std::string kind = block.find("\nref_") != std::string::npos     ? "rigid"
                           : block.find("\nmode_p") != std::string::npos ? "modal"
                           : block.find("\nnode_") != std::string::npos  ? "nodal"
                                                                         : "empty";
        by_pair[kind] += block;
        block.clear();
    };
    // Lines before the first step line gather in a block too, which that step line flushes; a lone
    // dt line there ends up under "empty".
    while (std::getline(in, line)) {
        if (line.rfind("step ", 0) == 0) {
            flush();
            block = line + "\n";
        } else if (line.rfind("end ", 0) == 0) {
            flush();
            by_pair["end"] += line + "\n";
        } else {
            block += line + "\n";
        }
    }
    // No step line follows the last block, so a record without an end line would lose it here.
    flush();
    return by_pair;
}

bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

void replace(const std::string &path, const std::string &text)
{
    // The temporary file lies beside the target, hence on the same file system, as rename needs.
    korvo_test::write_file(path + ".test.tmp", text);
    std::rename((path + ".test.tmp").c_str(), path.c_str());
}

SmallMemory::SmallMemory()
{
    const char *old = std::getenv("ASAN_OPTIONS");
    had_asan_ = old != nullptr;
    if (had_asan_)
        asan_ = old;
    // Options already set are kept, joined by a colon: "a=1" becomes
    // "a=1:allocator_may_return_null=1".
    setenv("ASAN_OPTIONS", (asan_ + (asan_.empty() ? "" : ":") + "allocator_may_return_null=1").c_str(), 1);
#if !defined(__SANITIZE_ADDRESS__)
    struct rlimit lim;
    if (!korvo_test::windows_build() && getrlimit(RLIMIT_AS, &lim) == 0) {
        saved_ = lim.rlim_cur;
        // Only the soft limit changes, to 4 GiB or the hard limit if that is less, so the
        // destructor can raise it again without privileges.
        lim.rlim_cur = std::min<rlim_t>(lim.rlim_max, rlim_t(4) << 30);
        limited_ = setrlimit(RLIMIT_AS, &lim) == 0;
    }
#endif
}

SmallMemory::~SmallMemory()
{
    struct rlimit lim;
    if (limited_ && getrlimit(RLIMIT_AS, &lim) == 0) {
        lim.rlim_cur = static_cast<rlim_t>(saved_);
        setrlimit(RLIMIT_AS, &lim);
    }
    // A variable that was not set before is removed, not left empty.
    if (had_asan_)
        setenv("ASAN_OPTIONS", asan_.c_str(), 1);
    else
        unsetenv("ASAN_OPTIONS");
}

} // namespace fp
