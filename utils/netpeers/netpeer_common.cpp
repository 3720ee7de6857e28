/*
** netpeer_common.cpp: the small helpers every network peer uses: usage and
** refusals, integer and word reading, the -H URL, sleeping and the
** iteration count of a step.
**
** They keep the peers' exact texts: every message is built from the
** program name the caller passes, so one routine prints "netpeer_nodes: "
** or "netpeer_modes: " as its caller is.
*/
#include "netpeer_common.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "kvexit.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace netpeer_common {

// Turns option text into values and ends the process when that text is unusable, then serves the
// running peer with signal set-up, pauses and iteration counts. Refusals funnel through refuse
// into usage_exit, so a message comes before the usage text and control does not come back to the
// parser. The number and prefix readers only return results; judging them is left to callers such
// as parse_inet_url. Nothing is remembered between calls here, except by the C library's own
// random generator.
const char nodal_usage_text[] = "usage: dorudodevi [options]\n"
                                "\t-a\t\tuse accelerations\n"
                                "\t-c [random:]<c>\tnumber of iterations\n"
                                "\t-f {fx,fy,fz,mx,my,mz} reference node force/moment\n"
                                "\t-H <url>\tURL (local://path | inet://host:port)\n"
                                "\t-l\t\tlabels\n"
                                "\t-i <filename>\tinput file\n"
                                "\t-n\t\tonly forces, no moments\n"
                                "\t-N <nodes>\tnodes number\n"
                                "\t-o <filename>\t output file\n"
                                "\t-p {f0x,f0y,f0z,m0x,m0y,m0z,...}\tnodal forces (need -N first)\n"
                                "\t-r\t\tuse reference node data\n"
                                "\t-R {mat|theta|euler123}\torientation format\n"
                                "\t-s <sleeptime>\tsleep time between tries\n"
                                "\t-t <timeout>\thow long to wait for connection\n"
                                "\t-v\t\tverbose\n"
                                "\t-x\t\tdata_and_next\n";

// Callers depend on this not returning: parse_inet_url dereferences colon straight after the null
// check that leads here.
void usage_exit(const char *text)
{
    std::fputs(text, stderr);
    kv_exit(1);
}

void refuse(const char *usage_text, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    usage_exit(usage_text);
}

int read_int(const char *s)
{
    char *end;
    errno = 0;
    // Trailing text is ignored, so "12abc" gives 12. Where long is wider than int, the tests below
    // do the clamping; where both have 32 bits, strtol itself stops at the same limits. Either way
    // "3000000000" gives 2147483647.
    long v = std::strtol(s, &end, 10);
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return static_cast<int>(v);
}

bool has_prefix_nocase(const char *s, const char *prefix)
{
    // If s is the shorter string, its terminator differs from the prefix character and ends the
    // loop before anything past it is read.
    for (; *prefix; s++, prefix++) {
        // The casts matter because tolower is undefined for negative values other than EOF, which
        // a signed char can hold.
        if (std::tolower(static_cast<unsigned char>(*s)) != std::tolower(static_cast<unsigned char>(*prefix)))
            return false;
    }
    return true;
}

bool equal_nocase(const char *a, const char *b)
{
    // With equal lengths, a matching prefix covers the whole string; "thetas" therefore does not
    // equal "theta".
    return std::strlen(a) == std::strlen(b) && has_prefix_nocase(a, b);
}

void install_interrupt_handlers(void (*handler)(int))
{
    std::signal(SIGTERM, handler);
    std::signal(SIGINT, handler);
    std::fflush(stdout);
}

void sleep_seconds(int seconds)
{
#ifdef _WIN32
    for (int s = 0; s < seconds; s++)
        Sleep(1000);
#else
    ::sleep(static_cast<unsigned>(seconds));
#endif
}

void parse_inet_url(char *arg, const char *prog, bool trace, const char *usage_text, char **host, uint16_t *port)
{
    if (trace)
        std::printf("%s: reading H option, optarg: %s\n", prog, arg);
    if (has_prefix_nocase(arg, "inet://")) {
        char *h = arg + 7;
        if (trace)
            std::printf("%s: reading H option, host: %s\n", prog, h);
        // The first colon ends the host, so a host containing colons cannot be given.
        char *colon = std::strchr(h, ':');
        if (colon == nullptr)
            usage_exit(usage_text);
        *colon = '\0';
        char *ptr = colon + 1;
        if (trace) {
            std::printf("%s: reading H option, host is now: %s\n", prog, h);
            std::printf("%s: reading H option, ptr: %s\n", prog, ptr);
        }
        char *end;
        errno = 0;
        long l = std::strtol(ptr, &end, 10);
        if (trace)
            std::printf("%s: reading H option, l: %ld\n", prog, l);
        // Tested before the narrowing cast, which would turn 65537 into port 1. An empty port
        // leaves end at ptr, "5500x" stops at the x, and an overflowing number comes back as a
        // limit of long, outside the range. The caller's host and port are written only after this
        // passes.
        if (end == ptr || *end != '\0' || l <= 0 || l > 65535)
            usage_exit(usage_text);
        *host = h;
        *port = static_cast<uint16_t>(l);
        if (trace)
            std::printf("%s: finished reading H option\n", prog);
    } else if (has_prefix_nocase(arg, "local://")) {
        refuse(usage_text, "%s: local sockets are not supported in Windows\n", prog);
    } else {
        usage_exit(usage_text);
    }
}

int step_iterations(int iters, int iters_random)
{
    if (!iters_random)
        return iters;
    // The remainder lies in 0..iters-1 and the added 1 shifts it to 1..iters: with iters 4, a draw
    // of 10 gives 2 + 1 = 3. An iters of 0 would divide by zero.
    const int n = std::rand() % iters + 1;
    std::printf("    iterations within this iter: %d\n", n);
    return n;
}

} // namespace netpeer_common
