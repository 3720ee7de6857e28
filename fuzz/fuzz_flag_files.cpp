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
** one that stays incomplete is reached too.  The rest is the file, written
** into a private folder of the process and read from there as the
** programs read it.
*/
#include "flagpeer_edge.h"
#include "flagpeer_edge_int.h"
#include "korvosim_flag.h"
#include "korvosim_record.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

/* The private folder and the file in it; removed at exit. */
struct Scratch {
    std::string dir;            /* made by mkdtemp */
    std::string file;           /* the one file every input is written to */

    Scratch()
    {
        const char *tmp = std::getenv("TMPDIR");
        std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/korvo-fuzz-flag-XXXXXX";
        if (!mkdtemp(&templ[0])) {
            std::perror("fuzz_flag_files: mkdtemp");
            std::abort();
        }
        dir = templ;
        file = dir + "/f";
    }
    ~Scratch()
    {
        unlink(file.c_str());
        rmdir(dir.c_str());
    }
};

/* Writes the input's file; false when the folder refuses it. */
bool put(const std::string &name, const uint8_t *data, size_t size)
{
    std::FILE *f = std::fopen(name.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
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
    if (!put(scratch.file, data + 1, size - 1)) {
        std::perror("fuzz_flag_files: writing the input");
        std::abort();
    }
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
        korvosim::flag::Pair p{kind, scratch.dir + "/flag", scratch.file};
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
