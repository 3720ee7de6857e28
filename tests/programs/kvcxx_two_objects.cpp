/*
** kvcxx_two_objects.cpp: two couplings of the object interface in one
** process, for the end-to-end tests.
**
** A process may hold several couplings, and one given up early must not
** disturb another.  This program connects one KVCNodal to the solver given
** on its command line, then lays out further objects that never connect
** (one of them after a refused connect attempt to a second port, where
** nothing listens) and destroys them, and only then runs the live coupling
** to the solver's end.  On Windows the socket layer's start-up is counted
** per process and its last clean-up closes every socket in it, so a
** destroyed object that balanced a start-up it never made ends the live
** coupling's next receive with 10038.
**
**   kvcxx_two_objects <port> <refused port>
**
** The live coupling has one node with the orientation matrix; every
** iteration sends node loads (n, 2n, 3n) for iteration n (from 1) with the
** step end (data and next), so each step of the solver is one iteration.
** Exit status 0 when the solver ended the run (ES_ABORT), 1 otherwise.
*/
#include <cstdio>
#include <cstdlib>

#include "kvcxx.h"

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: kvcxx_two_objects <port> <refused port>\n");
        return 1;
    }
    const unsigned short port = static_cast<unsigned short>(std::atoi(argv[1]));
    const unsigned short refused = static_cast<unsigned short>(std::atoi(argv[2]));

    KVCNodal live(KVCBase::NONE, 1, false, KVCBase::MAT, false);
    live.SetTimeout(10);
    live.SetDataAndNext(true);
    if (live.Init("127.0.0.1", port) != 0 || live.Negotiate() != 0) {
        std::fprintf(stderr, "kvcxx_two_objects: the live coupling could not be set up\n");
        return 1;
    }

    {
        /* Laid out, never connected. */
        KVCNodal nodal(KVCBase::MAT, 2, false, KVCBase::THETA, false);
        KVCModal modal(KVCBase::NONE, 3);
        /* Laid out, one refused connect attempt (socket made, then closed
        ** by the destructor). */
        KVCNodal tried(KVCBase::NONE, 1, false, KVCBase::MAT, false);
        if (tried.Init("127.0.0.1", refused) == 0) {
            std::fprintf(stderr, "kvcxx_two_objects: port %u was expected to refuse\n", refused);
            return 1;
        }
    }

    int iteration = 0;
    while (live.GetMotion() == 0) {
        ++iteration;
        for (uint8_t i = 1; i <= 3; i++)
            live.F(1, i) = iteration * i;
        if (live.PutForces(true) != 0)
            break;
    }
    if (live.GetCmd() != ES_ABORT) {
        std::fprintf(stderr, "kvcxx_two_objects: the live coupling failed after %d iterations\n", iteration);
        return 1;
    }
    std::printf("kvcxx_two_objects: %d iterations, ended by the solver\n", iteration);
    return 0;
}
