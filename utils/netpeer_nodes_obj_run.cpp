/*
** netpeer_nodes_obj_run.cpp: the exchange loop of the object-variant nodal
** peer.
**
** The loop, the input file and the listings are those of netpeer_nodes;
** only the way to the data differs: kinematics are read and loads written
** through the KVCNodal object's checked accessors (1-based, matrix element
** (i, j) = row i, column j).  In the output file the reference node's
** matrix rows are separated by one blank.  Reals are shown with "%+16.8e".
*/
#include "netpeer_nodes_obj.h"
#include "netpeer_nodes_obj_int.h"

#include <cstdio>
#include <cstdlib>

namespace netpeer_nodes_obj {
namespace {

using Rot = KVCBase::Rot;

/* The kinematics label of node k (from 0), as the listings show it. */
int node_label(int k)
{
    return static_cast<int>(kvc->KinematicsLabel(static_cast<uint32_t>(k + 1)));
}

/* Writes one iteration's reference-node kinematics into the output file. */
void write_ref_file(std::FILE *f)
{
    if (kvc->bLabels())
        std::fprintf(f, "REF (%u)\n", static_cast<unsigned>(kvc->KinematicsLabel()));
    else
        std::fprintf(f, "REF \n");
    std::fprintf(f, "%+16.8e %+16.8e %+16.8e\n", kvc->X(1), kvc->X(2), kvc->X(3));
    switch (kvc->GetRefNodeRot()) {
    case KVCBase::THETA:
        std::fprintf(f, "T %+16.8e %+16.8e %+16.8e\n", kvc->Theta(1), kvc->Theta(2), kvc->Theta(3));
        break;
    case KVCBase::EULER_123:
        std::fprintf(f, "E %+16.8e %+16.8e %+16.8e\n", kvc->Euler123(1), kvc->Euler123(2), kvc->Euler123(3));
        break;
    case KVCBase::MAT:
        std::fprintf(f, "R %+16.8e %+16.8e %+16.8e", kvc->R(1, 1), kvc->R(1, 2), kvc->R(1, 3));
        std::fprintf(f, " %+16.8e %+16.8e %+16.8e", kvc->R(2, 1), kvc->R(2, 2), kvc->R(2, 3));
        std::fprintf(f, " %+16.8e %+16.8e %+16.8e\n", kvc->R(3, 1), kvc->R(3, 2), kvc->R(3, 3));
        break;
    case KVCBase::NONE:
        break;
    }
    std::fprintf(f, "%+16.8e %+16.8e %+16.8e\n", kvc->XP(1), kvc->XP(2), kvc->XP(3));
    std::fprintf(f, "%+16.8e %+16.8e %+16.8e\n\n", kvc->Omega(1), kvc->Omega(2), kvc->Omega(3));
}

/* One node section of the output file: the title with the node count, then
** per node the label (with labels) and three values from get(n, i). */
template <typename Get>
void write_node_section(std::FILE *f, const char *title, Get get)
{
    std::fprintf(f, "%s %u\n", title, static_cast<unsigned>(nodes));
    for (int k = 0; k < nodes; k++) {
        if (kvc->bLabels())
            std::fprintf(f, "%d ", node_label(k));
        const uint32_t n = static_cast<uint32_t>(k + 1);
        std::fprintf(f, "%+16.8e %+16.8e %+16.8e\n", get(n, 1), get(n, 2), get(n, 3));
    }
}

/* Writes one iteration's node kinematics into the output file. */
void write_nodes_file(std::FILE *f)
{
    write_node_section(f, "POS", [](uint32_t n, uint8_t i) { return kvc->X(n, i); });
    const Rot form = kvc->GetRot();
    if (form == KVCBase::MAT) {
        std::fprintf(f, "ROT %u\n", static_cast<unsigned>(nodes));
        for (int k = 0; k < nodes; k++) {
            if (kvc->bLabels())
                std::fprintf(f, "%d ", node_label(k));
            const uint32_t n = static_cast<uint32_t>(k + 1);
            for (uint8_t i = 1; i <= 3; i++) {
                for (uint8_t j = 1; j <= 3; j++)
                    std::fprintf(f, i * j < 9 ? "%+16.8e " : "%+16.8e\n", kvc->R(n, i, j));
            }
        }
    } else if (form == KVCBase::THETA) {
        write_node_section(f, "ROT", [](uint32_t n, uint8_t i) { return kvc->Theta(n, i); });
    } else if (form == KVCBase::EULER_123) {
        write_node_section(f, "ROT", [](uint32_t n, uint8_t i) { return kvc->Euler123(n, i); });
    }
    write_node_section(f, "VEL", [](uint32_t n, uint8_t i) { return kvc->XP(n, i); });
    if (form != KVCBase::NONE)
        write_node_section(f, "W", [](uint32_t n, uint8_t i) { return kvc->Omega(n, i); });
}

/* Lists one iteration's reference-node kinematics on standard output. */
void list_ref()
{
    if (kvc->bLabels())
        std::printf("reference node (%u):\n", static_cast<unsigned>(kvc->KinematicsLabel()));
    else
        std::printf("reference node:\n");
    std::printf("x={%+16.8e,%+16.8e,%+16.8e}\n", kvc->X(1), kvc->X(2), kvc->X(3));
    switch (kvc->GetRefNodeRot()) {
    case KVCBase::THETA:
        std::printf(" theta={%+16.8e,%+16.8e,%+16.8e\n}", kvc->Theta(1), kvc->Theta(2), kvc->Theta(3));
        break;
    case KVCBase::EULER_123:
        std::printf("euler123={%+16.8e,%+16.8e,%+16.8e}\n", kvc->Euler123(1), kvc->Euler123(2), kvc->Euler123(3));
        break;
    case KVCBase::MAT:
        std::printf("R={{%+16.8e,%+16.8e,%+16.8e};\n", kvc->R(1, 1), kvc->R(1, 2), kvc->R(1, 3));
        std::printf("   {%+16.8e,%+16.8e,%+16.8e};\n", kvc->R(2, 1), kvc->R(2, 2), kvc->R(2, 3));
        std::printf("   {%+16.8e,%+16.8e,%+16.8e}}\n", kvc->R(3, 1), kvc->R(3, 2), kvc->R(3, 3));
        break;
    case KVCBase::NONE:
        break;
    }
    std::printf("v={%+16.8e,%+16.8e,%+16.8e}\n", kvc->XP(1), kvc->XP(2), kvc->XP(3));
    std::printf("w={%+16.8e,%+16.8e,%+16.8e}\n", kvc->Omega(1), kvc->Omega(2), kvc->Omega(3));
}

/* Lists one iteration's node kinematics on standard output. */
void list_nodes()
{
    const Rot form = kvc->GetRot();
    for (int k = 0; k < nodes; k++) {
        const uint32_t n = static_cast<uint32_t>(k + 1);
        if (kvc->bLabels())
            std::printf("node #%d (%u):\n", k, static_cast<unsigned>(kvc->KinematicsLabel(n)));
        else
            std::printf("node #%d:\n", k);
        std::printf("    x=     %+16.8e %+16.8e %+16.8e\n", kvc->X(n, 1), kvc->X(n, 2), kvc->X(n, 3));
        if (form == KVCBase::THETA) {
            std::printf("    theta= %+16.8e %+16.8e %+16.8e\n", kvc->Theta(n, 1), kvc->Theta(n, 2), kvc->Theta(n, 3));
        } else if (form == KVCBase::EULER_123) {
            std::printf(" euler123= %+16.8e %+16.8e %+16.8e\n", kvc->Euler123(n, 1), kvc->Euler123(n, 2),
                        kvc->Euler123(n, 3));
        } else if (form == KVCBase::MAT) {
            std::printf("    R=     %+16.8e %+16.8e %+16.8e\n"
                        "           %+16.8e %+16.8e %+16.8e\n"
                        "           %+16.8e %+16.8e %+16.8e\n",
                        kvc->R(n, 1, 1), kvc->R(n, 1, 2), kvc->R(n, 1, 3), kvc->R(n, 2, 1), kvc->R(n, 2, 2),
                        kvc->R(n, 2, 3), kvc->R(n, 3, 1), kvc->R(n, 3, 2), kvc->R(n, 3, 3));
        }
        std::printf("    xp=    %+16.8e %+16.8e %+16.8e\n", kvc->XP(n, 1), kvc->XP(n, 2), kvc->XP(n, 3));
        if (form != KVCBase::NONE)
            std::printf("    omega= %+16.8e %+16.8e %+16.8e\n", kvc->Omega(n, 1), kvc->Omega(n, 2), kvc->Omega(n, 3));
    }
}

/* Writes this iteration's loads into the object. */
void fill_loads()
{
    if (refnode) {
        for (uint8_t c = 1; c <= 3; c++) {
            kvc->F(c) = f0 != nullptr ? fx[c - 1] : c;
            kvc->M(c) = f0 != nullptr ? fx[c + 2] : c + 3;
        }
    }
    if (nodes > 0) {
        const int s = load_stride();
        for (int k = 0; k < nodes; k++) {
            const uint32_t n = static_cast<uint32_t>(k + 1);
            if (kvc->bLabels())
                kvc->DynamicsLabel(n) = kvc->KinematicsLabel(n);
            for (uint8_t c = 1; c <= 3; c++) {
                const double builtin = 3 * k + c;
                kvc->F(n, c) = p0 != nullptr ? p0[static_cast<size_t>(s) * k + c - 1] : builtin;
                if (!nomoments)
                    kvc->M(n, c) = p0 != nullptr ? p0[static_cast<size_t>(s) * k + 2 + c] : builtin;
            }
        }
    }
}

} // namespace
} // namespace netpeer_nodes_obj

using namespace netpeer_nodes_obj;

void test_run(void)
{
    steps = 0;
    while (keep_going > 0) {
        const int n = netpeer_common::step_iterations(iters, iters_random);
        bool stop = false;
        for (int i = 0; i < n; i++) {
            if (kvc->GetMotion() != 0) {
                stop = true;
                break;
            }
            if (outfile) {
                std::fprintf(outputfile, "STEP %u ITERATION %d\n", steps, i);
                if (refnode)
                    write_ref_file(outputfile);
                if (nodes > 0)
                    write_nodes_file(outputfile);
                std::fflush(outputfile);
            } else if (kvc->bVerbose()) {
                if (refnode)
                    list_ref();
                if (nodes > 0)
                    list_nodes();
            }
            /* Flushed so that someone watching sees each iteration as it
            ** happens. */
            std::fflush(stdout);
            if (sleeptime != 0)
                netpeer_common::sleep_seconds(sleeptime);
            if (inpfile && i == 0 && !std::feof(inputfile))
                netpeer_common::read_step_block(settings, steps);
            fill_loads();
            if (kvc->PutForces(i == n - 1) != 0) {
                stop = true;
                break;
            }
        }
        if (stop)
            break;
        steps++;
    }
    delete kvc;
    kvc = nullptr;
    std::free(p0);
    p0 = nullptr;
}
