/*
** fuzz_support.cpp: the exit hook, the argument vectors and the file
** sandbox of the fuzz targets (see fuzz_support.h).
*/
#include "fuzz_support.h"

#include "kvexit.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace korvo_fuzz {
namespace {

/* What reading any file gives inside the sandbox: a loads file of one
** step, reference node and two nodes. */
const char loads_file[] = "Step 0\nREF 1 2 3 4 5 6\n1 2 3 4 5 6\n7 8 9 10 11 12\n";

[[noreturn]] void throw_exit(int status)
{
    throw Exit{status};
}

} // namespace

FILE *sandbox_open(const char *path, const char *mode)
{
    if (std::strncmp(path, "missing", 7) == 0) {
        errno = ENOENT;
        return nullptr;
    }
    if (mode[0] == 'r')
        return fmemopen(const_cast<char *>(loads_file), sizeof loads_file - 1, mode);
    return std::fopen("/dev/null", mode);
}

void hook_exit()
{
    kv_set_exit_hook(throw_exit);
}

Argv::Argv(const char *program, const uint8_t *data, size_t size, size_t max_args)
{
    strings_.emplace_back(program, program + std::strlen(program) + 1);
    size_t start = 0;
    for (size_t i = 0; i <= size && strings_.size() <= max_args; i++) {
        if (i == size || data[i] == 0) {
            if (i == size && start == size && size > 0)
                break; /* a final zero ends the last argument, it opens none */
            std::vector<char> s(data + start, data + i);
            s.push_back('\0');
            strings_.push_back(std::move(s));
            start = i + 1;
        }
    }
    for (auto &s : strings_)
        ptrs_.push_back(s.data());
    ptrs_.push_back(nullptr);
}

} // namespace korvo_fuzz

/* A command line may ask for as many nodes or modes as it likes, and the
** readers allocate what it asks for before the run begins; an allocation
** the system cannot give is one of their documented refusals ("malloc for
** nodal force values failed", status 1).  Under AddressSanitizer the option
** targets run as on a machine that refuses any single allocation beyond
** 1000 MiB: such a request fails as malloc does there, which keeps every
** run within the fuzzer's memory bounds and takes the readers through
** their refusal instead of ending the process. */
extern "C" const char *__asan_default_options()
{
    return "allocator_may_return_null=1:max_allocation_size_mb=1000";
}
