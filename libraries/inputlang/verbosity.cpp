/*
** verbosity.cpp: the verbosity switches and the assertion reporter.
**
** The reporter breaks into a debugger only when one is attached: without
** one, a breakpoint trap would end the program by the trap itself, and the
** abort that follows (the documented end of a failed assertion) would never
** come.
*/
#include "verbosity.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#endif

int fSilent = 0;
int fPedantic = 0;

static bool debugger_attached()
{
#ifdef _WIN32
    return IsDebuggerPresent() != 0;
#else
    /* Linux reports the tracing process in /proc; elsewhere nothing tells,
    ** and no break is attempted. */
    std::FILE *f = std::fopen("/proc/self/status", "r");
    if (f == nullptr)
        return false;
    char line[256];
    bool traced = false;
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (std::strncmp(line, "TracerPid:", 10) == 0) {
            traced = std::strtol(line + 10, nullptr, 10) != 0;
            break;
        }
    }
    std::fclose(f);
    return traced;
#endif
}

extern "C" void __assert_func(const char *file, int line, const char *func, const char *expr)
{
    std::cerr << "assertion " << expr << " failed: file " << file << ":" << line << ":" << func << std::endl;
    if (debugger_attached()) {
#ifdef _WIN32
        DebugBreak();
#else
        std::raise(SIGTRAP);
#endif
    }
    std::abort();
}
