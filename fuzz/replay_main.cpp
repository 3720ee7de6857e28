/*
** replay_main.cpp: runs a fuzz target over fixed inputs, without libFuzzer.
**
**   replay_<target> <file or folder>...
**
** Every file named, and every regular file of every folder named (in name
** order), goes once through the target's LLVMFuzzerTestOneInput, after its
** LLVMFuzzerInitialize when it has one.  The test suite runs it over the
** committed corpus and the regression seeds: the same inputs every time, no
** random mutation, so the test is fast and deterministic, and a finding that
** was fixed stays fixed.  A crash fails the test (under the sanitizer build
** also a leak or undefined behaviour); so does a folder without inputs.
*/
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int *argc, char ***argv);

namespace {

bool is_dir(const std::string &p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

/* The regular files of folder dir, in name order. */
std::vector<std::string> files_of(const std::string &dir)
{
    std::vector<std::string> out;
    if (DIR *d = opendir(dir.c_str())) {
        while (struct dirent *e = readdir(d)) {
            const std::string p = dir + "/" + e->d_name;
            struct stat st;
            if (e->d_name[0] != '.' && stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                out.push_back(p);
        }
        closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    int status = 0;
    size_t total = 0;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        std::vector<std::string> inputs = is_dir(arg) ? files_of(arg) : std::vector<std::string>{arg};
        if (inputs.empty()) {
            std::fprintf(stderr, "replay: no inputs in %s\n", arg.c_str());
            status = 1;
        }
        for (const std::string &f : inputs) {
            std::ifstream in(f, std::ios::binary);
            if (!in) {
                std::fprintf(stderr, "replay: cannot read %s\n", f.c_str());
                status = 1;
                continue;
            }
            std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
            total++;
        }
    }
    std::fprintf(stderr, "replay: %zu inputs replayed\n", total);
    return status;
}
