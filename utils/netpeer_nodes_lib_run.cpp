/*
** netpeer_nodes_lib_run.cpp: the nodal peer's exchange loop.
**
** Time step after time step, and iteration after iteration within a step,
** the peer receives the kinematics, shows them (output file, or console
** listing with -v), sleeps, takes the loads (input file, command line or
** built-in values) and sends them back, flagging convergence on the last
** iteration.  Interrupts are looked at only at the end of a step, so the
** solver always sees whole steps.  Reals are shown with "%+16.8e";
** orientation matrices are held column by column and shown row by row.
*/
#include "netpeer_nodes_lib.h"
#include "netpeer_nodes_lib_int.h"

#include <cstdio>
#include <cstdlib>

namespace netpeer_nodes {
namespace {

/* The held positions of a column-by-column matrix, in row-by-row order. */
const int row_order[9] = {0, 3, 6, 1, 4, 7, 2, 5, 8};

/* Prints three values with the given separator before the 2nd and 3rd. */
void put3(std::FILE *f, const double *v, const char *sep)
{
    std::fprintf(f, "%+16.8e%s%+16.8e%s%+16.8e", v[0], sep, v[1], sep, v[2]);
}

/* The reference node's kinematics element at a double index of its buffer. */
const double *ref_k(int index)
{
    return &kvcx.kvcr.r_ptr.double_r_ptr[index];
}

/* Writes one iteration's reference-node kinematics into the output file. */
void write_ref_file(std::FILE *f)
{
    const kvc_rigid_t &r = kvcx.kvcr;
    if (r.r_k_label >= 0)
        std::fprintf(f, "REF (%u)\n", static_cast<unsigned>(r.r_ptr.uint32_t_r_ptr[r.r_k_label]));
    else
        std::fprintf(f, "REF \n");
    put3(f, ref_k(r.r_k_x), " ");
    std::fprintf(f, "\n");
    if (r.r_k_theta >= 0) {
        std::fprintf(f, "T ");
        put3(f, ref_k(r.r_k_theta), " ");
        std::fprintf(f, "\n");
    } else if (r.r_k_euler_123 >= 0) {
        std::fprintf(f, "E ");
        put3(f, ref_k(r.r_k_euler_123), " ");
        std::fprintf(f, "\n");
    } else if (r.r_k_r >= 0) {
        const double *m = ref_k(r.r_k_r);
        std::fprintf(f, "R %+16.8e %+16.8e %+16.8e", m[0], m[3], m[6]);
        std::fprintf(f, "  %+16.8e %+16.8e %+16.8e", m[1], m[4], m[7]);
        std::fprintf(f, "  %+16.8e %+16.8e %+16.8e\n", m[2], m[5], m[8]);
    }
    put3(f, ref_k(r.r_k_xp), " ");
    std::fprintf(f, "\n");
    put3(f, ref_k(r.r_k_omega), " ");
    std::fprintf(f, "\n\n");
}

/* Writes one section of 3 values per node, each after its label when
** labels are on. */
void write_node_section(std::FILE *f, const char *title, const double *v)
{
    std::fprintf(f, "%s %u\n", title, static_cast<unsigned>(nodes));
    for (int k = 0; k < nodes; k++) {
        if (kvcx.n_k_labels != nullptr)
            std::fprintf(f, "%d ", static_cast<int>(kvcx.n_k_labels[k]));
        put3(f, v + 3 * k, " ");
        std::fprintf(f, "\n");
    }
}

/* Writes one iteration's node kinematics into the output file. */
void write_nodes_file(std::FILE *f)
{
    write_node_section(f, "POS", kvcx.n_k_x);
    if (!nomoments) {
        if (kvcx.n_k_r != nullptr) {
            std::fprintf(f, "ROT %u\n", static_cast<unsigned>(nodes));
            for (int k = 0; k < nodes; k++) {
                if (kvcx.n_k_labels != nullptr)
                    std::fprintf(f, "%d ", static_cast<int>(kvcx.n_k_labels[k]));
                const double *m = kvcx.n_k_r + 9 * k;
                for (int j = 0; j < 9; j++)
                    std::fprintf(f, j < 8 ? "%+16.8e " : "%+16.8e\n", m[row_order[j]]);
            }
        } else {
            write_node_section(f, "ROT", kvcx.n_k_theta != nullptr ? kvcx.n_k_theta : kvcx.n_k_euler_123);
        }
    }
    write_node_section(f, "VEL", kvcx.n_k_xp);
    if (!nomoments)
        write_node_section(f, "W", kvcx.n_k_omega);
}

/* Lists one iteration's reference-node kinematics on standard output. */
void list_ref()
{
    const kvc_rigid_t &r = kvcx.kvcr;
    if (r.r_k_label >= 0)
        std::printf("reference node (%u):\n", static_cast<unsigned>(r.r_ptr.uint32_t_r_ptr[r.r_k_label]));
    else
        std::printf("reference node:\n");
    const double *x = ref_k(r.r_k_x);
    std::printf("x={%+16.8e,%+16.8e,%+16.8e}\n", x[0], x[1], x[2]);
    if (r.r_k_theta >= 0) {
        const double *t = ref_k(r.r_k_theta);
        std::printf(" theta={%+16.8e,%+16.8e,%+16.8e\n}", t[0], t[1], t[2]);
    } else if (r.r_k_euler_123 >= 0) {
        const double *e = ref_k(r.r_k_euler_123);
        std::printf("euler123={%+16.8e,%+16.8e,%+16.8e}\n", e[0], e[1], e[2]);
    } else if (r.r_k_r >= 0) {
        const double *m = ref_k(r.r_k_r);
        std::printf("R={{%+16.8e,%+16.8e,%+16.8e};\n", m[0], m[3], m[6]);
        std::printf("   {%+16.8e,%+16.8e,%+16.8e};\n", m[1], m[4], m[7]);
        std::printf("   {%+16.8e,%+16.8e,%+16.8e}}\n", m[2], m[5], m[8]);
    }
    const double *v = ref_k(r.r_k_xp);
    std::printf("v={%+16.8e,%+16.8e,%+16.8e}\n", v[0], v[1], v[2]);
    const double *w = ref_k(r.r_k_omega);
    std::printf("w={%+16.8e,%+16.8e,%+16.8e}\n", w[0], w[1], w[2]);
}

/* Lists one iteration's node kinematics on standard output. */
void list_nodes()
{
    for (int k = 0; k < nodes; k++) {
        if (kvcx.n_k_labels != nullptr)
            std::printf("node #%d (%u):\n", k, static_cast<unsigned>(kvcx.n_k_labels[k]));
        else
            std::printf("node #%d:\n", k);
        const double *x = kvcx.n_k_x + 3 * k;
        std::printf("    x=     %+16.8e %+16.8e %+16.8e\n", x[0], x[1], x[2]);
        if (!nomoments) {
            if (kvcx.n_k_theta != nullptr) {
                const double *t = kvcx.n_k_theta + 3 * k;
                std::printf("    theta= %+16.8e %+16.8e %+16.8e\n", t[0], t[1], t[2]);
            } else if (kvcx.n_k_euler_123 != nullptr) {
                const double *e = kvcx.n_k_euler_123 + 3 * k;
                std::printf(" euler123= %+16.8e %+16.8e %+16.8e\n", e[0], e[1], e[2]);
            } else if (kvcx.n_k_r != nullptr) {
                const double *m = kvcx.n_k_r + 9 * k;
                std::printf("    R=     %+16.8e %+16.8e %+16.8e\n"
                            "           %+16.8e %+16.8e %+16.8e\n"
                            "           %+16.8e %+16.8e %+16.8e\n",
                            m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]);
            }
        }
        const double *xp = kvcx.n_k_xp + 3 * k;
        std::printf("    xp=    %+16.8e %+16.8e %+16.8e\n", xp[0], xp[1], xp[2]);
        if (!nomoments) {
            const double *w = kvcx.n_k_omega + 3 * k;
            std::printf("    omega= %+16.8e %+16.8e %+16.8e\n", w[0], w[1], w[2]);
        }
    }
}

/* Fills the dynamics buffers of the coupling for this iteration. */
void fill_loads()
{
    if (refnode) {
        double *f = &kvcx.kvcr.r_ptr.double_r_ptr[kvcx.kvcr.r_d_f];
        double *m = &kvcx.kvcr.r_ptr.double_r_ptr[kvcx.kvcr.r_d_m];
        for (int c = 0; c < 3; c++) {
            f[c] = f0 != nullptr ? fx[c] : c + 1;
            m[c] = f0 != nullptr ? fx[3 + c] : c + 4;
        }
    }
    if (nodes > 0) {
        if (kvcx.n_d_labels != nullptr) {
            for (int k = 0; k < nodes; k++)
                kvcx.n_d_labels[k] = kvcx.n_k_labels[k];
        }
        const int s = load_stride();
        for (int k = 0; k < nodes; k++) {
            for (int c = 0; c < 3; c++) {
                const double builtin = 3 * k + c + 1;
                kvcx.n_d_f[3 * k + c] = p0 != nullptr ? p0[static_cast<size_t>(s) * k + c] : builtin;
                if (!nomoments)
                    kvcx.n_d_m[3 * k + c] = p0 != nullptr ? p0[static_cast<size_t>(s) * k + 3 + c] : builtin;
            }
        }
    }
}

} // namespace
} // namespace netpeer_nodes

using namespace netpeer_nodes;

void test_run(void)
{
    steps = 0;
    while (keep_going > 0) {
        const int n = netpeer_common::step_iterations(iters, iters_random);
        bool stop = false;
        for (int i = 0; i < n; i++) {
            if (kvc_nodal_get_motion(&kvcx) != 0) {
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
            } else if (kvcx.kvc.verbose) {
                if (refnode)
                    list_ref();
                if (nodes > 0)
                    list_nodes();
            }
            /* The listing is flushed so that someone watching the output
            ** sees each iteration as it happens. */
            std::fflush(stdout);
            if (sleeptime != 0)
                netpeer_common::sleep_seconds(sleeptime);
            if (inpfile && i == 0 && !std::feof(inputfile))
                netpeer_common::read_step_block(settings, steps);
            fill_loads();
            if (kvc_nodal_put_forces(&kvcx, i == n - 1) != 0) {
                stop = true;
                break;
            }
        }
        if (stop)
            break;
        steps++;
    }
    kvc_nodal_destroy(&kvcx);
    std::free(p0);
    p0 = nullptr;
}
