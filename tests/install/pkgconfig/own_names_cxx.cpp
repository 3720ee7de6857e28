/*
** own_names_cxx.cpp: a C++ code with a SOCKET, a Sleep and send overloads
** of its own that includes the kit's C headers inside extern "C", as C++
** codes often wrap C headers, and couples through the object interface
** (pkg-config --cflags --libs korvokit-kvcxx).
**
**   own_names_cxx PORT
**
** A nodal coupling of 2 nodes with orientation matrices: every iteration
** sends the negated positions as forces and the angular velocities as
** moments, with the end of the step.  Exit status 0 when the solver ended
** the run after at least one iteration, else 1 after a line on standard
** error.
*/
extern "C" {
#include <korvo/kvc.h>
#include <korvo/sock.h>
}
#include <korvo/kvcxx.h>

#include <cstdio>
#include <cstdlib>
#include <string>

typedef std::string SOCKET; /* this code's own, of another kind */

namespace {

int slept = 0; /* what this code's Sleep was asked for */

} // namespace

void Sleep(unsigned long ms)
{
    slept += static_cast<int>(ms);
}
int send(const SOCKET &to, const std::string &what)
{
    return static_cast<int>(to.size() + what.size());
}
int send(int to, const char *what, int len, int flags)
{
    return to + len + flags + (what != nullptr);
}

static int fail(const char *what)
{
    std::fprintf(stderr, "own names (C++): %s\n", what);
    return 1;
}

int main(int argc, char **argv)
{
    if (argc != 2)
        return fail("usage: own_names_cxx PORT");
    const unsigned nodes = 2;
    KVCNodal c(KVCBase::NONE, nodes, false, KVCBase::MAT, false);
    c.SetTimeout(10);
    c.SetDataAndNext(true);
    if (c.Init("127.0.0.1", static_cast<unsigned short>(std::atoi(argv[1]))) != 0 || c.Negotiate() != 0)
        return fail("set-up failed");
    int iterations = 0;
    while (c.GetMotion() == 0) {
        for (unsigned n = 1; n <= nodes; ++n)
            for (uint8_t i = 1; i <= 3; ++i) {
                c.F(n, i) = -c.X(n, i);
                c.M(n, i) = c.Omega(n, i);
            }
        Sleep(1);
        if (send(SOCKET("solver"), "loads") != 11 || send(1, "x", 1, 1) != 4)
            return fail("this code's send overloads are not its own");
        if (c.PutForces(true) != 0)
            break;
        ++iterations;
    }
    const bool ended = c.GetCmd() == ES_ABORT;
    c.Close();
    if (!ended || iterations == 0 || slept != iterations)
        return fail("the run did not end with the solver's ABORT");
    std::printf("own names (C++): %d iterations\n", iterations);
    return 0;
}
