/*
** fuzz_netpeer_options.cpp: the network peers' option readers on arbitrary
** argument vectors, in process.
**
** The first byte chooses the reader: 0 netpeer_nodes (options traced, as
** that program and its Fortran driver read them), 1 netpeer_nodes_obj and
** its driver (not traced), 2 netpeer_nodes_mpi (its smaller option set),
** 3 netpeer_modes; the rest, split at zero bytes, is the argument vector
** after the program name.  A refusal ends through kv_exit, which throws
** here; that is the one documented way out.  Files named by -i and -o are
** opened through the file sandbox.  Every run starts from the programs'
** own defaults, and what a run allocated or opened is released after it,
** as the end of the process would.
*/
#include "fuzz_support.h"
#include "kvc.h"
#include "netpeer_common.h"
#include "netpeer_modes_opts.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

/* The nodal peers' command-line state, at the programs' defaults. */
struct NodalState {
    int sleeptime = 1, iters = 1, iters_random = 0, nomoments = 0, refnode = 0, nodes = 0, labels = 0,
        accelerations = 0;
    char *host = nullptr;
    uint16_t port = 65535;
    double fx[6] = {0, 0, 0, 0, 0, 0};
    double *f0 = nullptr, *p0 = nullptr;
    int inpfile = 0, outfile = 0;
    std::FILE *inputfile = nullptr, *outputfile = nullptr;
    ~NodalState()
    {
        std::free(p0);
        if (inputfile != nullptr)
            std::fclose(inputfile);
        if (outputfile != nullptr)
            std::fclose(outputfile);
    }
};

/* Where the variant's setters put their values (the reader calls them with
** no context). */
unsigned rot_seen;
int timeout_seen, verbose_seen, data_and_next_seen;
void set_rot(unsigned form)
{
    rot_seen = form;
}
void set_timeout(int seconds)
{
    timeout_seen = seconds;
}
void set_verbose()
{
    verbose_seen = 1;
}
void set_data_and_next()
{
    data_and_next_seen = 1;
}

void nodal(int which, korvo_fuzz::Argv &args)
{
    NodalState st;
    const netpeer_common::NodalSettings s = {st.sleeptime, st.iters,   st.iters_random, st.nomoments,
                                             st.refnode,   st.nodes,   st.labels,       st.accelerations,
                                             st.host,      st.port,    st.fx,           st.f0,
                                             st.p0,        st.inpfile, st.outfile,      st.inputfile,
                                             st.outputfile};
    netpeer_common::NodalVariant v = {which == 0 || which == 2, set_rot, set_timeout, set_verbose, set_data_and_next};
    v.open_file = korvo_fuzz::sandbox_open;
    if (which == 2) {
        v.prog = "netpeer_nodes_mpi";
        v.optstring = "ac:f:H:lnN:p:rR:s:t:vx";
    }
    try {
        netpeer_common::parse_nodal_options(args.argc(), args.argv(), s, v);
    } catch (const korvo_fuzz::Exit &) {
    }
}

void modal(korvo_fuzz::Argv &args)
{
    netpeer_modes::ModalOptions o;
    try {
        netpeer_modes::parse_modal_options(args.argc(), args.argv(), &o);
    } catch (const korvo_fuzz::Exit &) {
    }
    std::free(o.p0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 4096)
        return 0;
    static const bool hooked = (korvo_fuzz::hook_exit(), true);
    (void)hooked;
    const int which = data[0] % 4;
    static const char *const names[] = {"netpeer_nodes", "netpeer_nodes_obj", "netpeer_nodes_mpi", "netpeer_modes"};
    korvo_fuzz::Argv args(names[which], data + 1, size - 1);
    optind = 0; /* glibc: start the scan afresh, as a new process does */
    if (which == 3)
        modal(args);
    else
        nodal(which, args);
    std::fflush(stdout);
    return 0;
}
