/*
** fuzz_flag_files.cpp: the readers of the EDGE flag files and data files,
** on arbitrary file contents: the flag peers' poll of a flag file and their
** -v copy of a data file, and korvosim's reading of the peer's flag file
** and of its three kinds of data file.  These are what a solver, a user or
** a half-finished write can put in the shared directory.
**
** The first byte chooses the reader (its value modulo 6: the peer's poll,
** korvosim's flag reader, korvosim's rigid-body, modal and nodal data
** readers, the peer's data copy); for the peer's poll, bit 7 starts it at
** the last poll an incomplete header is waited for, so that the report of
** one that stays incomplete is reached too.  The rest is the file, which
** the readers open by its name and read as the programs read any file.
*/
#include "flagpeer_edge.h"
#include "flagpeer_edge_int.h"
#include "korvosim_flag.h"
#include "korvosim_record.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

/* The file every input is written to: an anonymous file in memory, named
** through /proc, which the readers open afresh (at its start) as they open
** any file.  Nothing reaches the file system, and nothing is left behind
** when a run is cut short. */
struct Scratch {
    int fd;           /* from memfd_create */
    std::string file; /* /proc/self/fd/<fd> */

    Scratch() : fd(memfd_create("korvo-fuzz-flag-files", 0))
    {
        if (fd < 0) {
            std::perror("fuzz_flag_files: memfd_create");
            std::abort();
        }
        file = "/proc/self/fd/" + std::to_string(fd);
    }
};

/* Makes the file hold the input's bytes, and only those. */
void put(const Scratch &s, const uint8_t *data, size_t size)
{
    if (ftruncate(s.fd, 0) != 0 || pwrite(s.fd, data, size, 0) != static_cast<ssize_t>(size)) {
        std::perror("fuzz_flag_files: writing the input");
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 4097)
        return 0;
    static Scratch scratch;
    /* korvosim's record goes to the null device: formatted, then dropped. */
    static std::FILE *null_out = std::fopen("/dev/null", "w");
    const int reader = data[0] % 6;
    put(scratch, data + 1, size - 1);
    const char *name = scratch.file.c_str();
    korvosim::Record rec(null_out);
    std::string why;
    switch (reader) {
    case 0: {
        int incomplete = (data[0] & 0x80) ? flag_incomplete_polls - 1 : 0;
        (void)poll_flag(name, &incomplete);
        break;
    }
    case 1:
        (void)korvosim::flag::read_flag(scratch.file);
        break;
    case 2:
    case 3:
    case 4: {
        using korvosim::flag::Kind;
        const Kind kind = reader == 2 ? Kind::rigid : reader == 3 ? Kind::modal : Kind::nodal;
        korvosim::flag::Pair p{kind, "", scratch.file};
        (void)korvosim::flag::record_data(p, rec, &why);
        break;
    }
    default:
        show_data(name, "ndata", "nodal");
        break;
    }
    std::fflush(stderr);
    return 0;
}
