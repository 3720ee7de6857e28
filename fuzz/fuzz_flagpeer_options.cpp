/*
** fuzz_flagpeer_options.cpp: the flag-file peers' option reader on
** arbitrary argument vectors, in process.  Built twice, as the programs
** are: with FLAGPEER_NODES for flagpeer_nodes (the nodal options -w, -x,
** -X) and without it for flagpeer_modes.  The input, split at zero bytes,
** is the argument vector after the program name.  A refusal ends through
** kv_exit, which throws here.  The reader names files but opens none.
** Every run starts from the programs' defaults; what it allocated is
** released after it.
*/
#include "flagpeer_args.h"
#include "flagpeer_edge.h"
#include "fuzz_support.h"

#include <cstdio>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096)
        return 0;
    static const bool hooked = (korvo_fuzz::hook_exit(), true);
    (void)hooked;
    korvo_fuzz::Argv args(FLAGPEER_NAME, data, size);
    sleeptime = 1;
    kvt = kvsleep_init(1);
    verbose = 0;
    flagpeer_opts o;
    optind = 0; /* glibc: start the scan afresh, as a new process does */
    try {
        flagpeer_parse(args.argc(), args.argv(), &o);
    } catch (const korvo_fuzz::Exit &) {
    }
    delete[] o.ul;
    delete[] o.fg;
    std::fflush(stdout);
    return 0;
}
