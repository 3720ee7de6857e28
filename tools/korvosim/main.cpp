/*
** korvosim: stands in for the Korvo solver so that external codes (the kit's
** peers, or a user's own) can be run and checked without it.  The first
** argument chooses the transport; each transport parses its own options.
*/
#include <cstdio>
#include <cstring>
#include <new>

#include "korvosim_main.h"
#include "kvstdio.h"

static void usage(std::FILE *out)
{
    std::fputs("usage: korvosim [tcp] [options]     the network protocol (default)\n"
               "       korvosim flag [options]      the flag-file handshake\n"
               "       korvosim file [options]      the plain-file modal exchange\n"
               "       korvosim <transport> --help  the options of a transport\n",
               out);
}

/* The command line: the transport named first, with its own options. */
static int run(int argc, char **argv)
{
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        usage(stdout);
        for (const korvosim::Transport *t = korvosim::transports(); t->name; ++t) {
            std::printf("\n== korvosim %s ==\n", t->name);
            const char *help_argv[] = {t->name, "--help", nullptr};
            t->main(2, const_cast<char **>(help_argv));
        }
        return 0;
    }
    const char *name = "tcp";
    int shift = 0;
    if (argc >= 2 && argv[1][0] != '-') {
        name = argv[1];
        shift = 1;
    }
    for (const korvosim::Transport *t = korvosim::transports(); t->name; ++t)
        if (std::strcmp(t->name, name) == 0) {
            argv[shift] = const_cast<char *>(t->name);
            return t->main(argc - shift, argv + shift);
        }
    std::fprintf(stderr, "korvosim: unknown transport '%s'\n", name);
    usage(stderr);
    return 1;
}

int main(int argc, char **argv)
{
    if (kvstdio_guard() != 0)
        return 1;
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "korvosim: out of memory\n");
        return 1;
    }
}
