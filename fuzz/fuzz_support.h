/*
** fuzz_support.h: what the fuzz targets share.
**
** Each target is one function, LLVMFuzzerTestOneInput, that takes arbitrary
** bytes, feeds them to one input of the kit and returns 0; it catches
** exactly the failures the code under test documents (a refused command
** line ending through kv_exit, an input-language error), so that anything
** else (a crash, a leak, undefined behaviour, a hang, memory beyond the
** bound) shows as a finding.  The same function is linked with libFuzzer's
** driver in the fuzz build (clang) and with replay_main.cpp everywhere else,
** which feeds it the committed corpus as plain CTest tests.
*/
#ifndef KORVO_FUZZ_SUPPORT_H
#define KORVO_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace korvo_fuzz {

/* What the exit hook throws: the status a program would have ended with. */
struct Exit {
    int status; /* the status passed to kv_exit */
};

/* Makes kv_exit throw Exit instead of ending the process (once per process). */
void hook_exit();

/*
** An argument vector built from fuzz bytes: the program name, then the
** input split at its zero bytes (at most max_args arguments).  The strings
** are writable copies, as a program's own argv is, and stay valid while
** the Argv lives.
*/
class Argv {
public:
    Argv(const char *program, const uint8_t *data, size_t size, size_t max_args = 64);
    int argc() const { return static_cast<int>(ptrs_.size()) - 1; }
    char **argv() { return ptrs_.data(); }

private:
    std::vector<std::vector<char>> strings_; /* the arguments' own bytes */
    std::vector<char *> ptrs_;               /* argv, null-terminated */
};

/*
** An fopen for option readers that open the files they are given, kept off
** the file system whatever name the input holds: a name beginning with
** "missing" fails with ENOENT, reading gives a small fixed loads file from
** memory, writing goes to the null device.
*/
std::FILE *sandbox_open(const char *path, const char *mode);

} // namespace korvo_fuzz

#endif
