/*
** netpeer_common_listing.cpp: what the two nodal peers show of each
** iteration's kinematics, in the output file (-o) or on the console (-v).
**
** Both variants show the same texts; they differ only in how they reach
** the values (the coupling record's buffers, or the object's accessors),
** so each hands its values over as NodeKinematics, and in the one
** separator between the rows of the reference node's matrix in the file.
** Reals are shown with "%+16.8e"; matrices are held column by column and
** shown row by row (held values 0, 3, 6, then 1, 4, 7, then 2, 5, 8).
*/
#include "netpeer_common.h"

#include "kvc.h"

namespace netpeer_common {
namespace {

/* The held positions of a column-by-column matrix, in row-by-row order. */
const int row_order[9] = {0, 3, 6, 1, 4, 7, 2, 5, 8};

/* Prints three values separated by one blank. */
void put3(std::FILE *f, const double *v)
{
    std::fprintf(f, "%+16.8e %+16.8e %+16.8e", v[0], v[1], v[2]);
}

/* Writes one iteration's reference-node kinematics into the output file. */
void write_ref_file(std::FILE *f, const NodeKinematics &r, const char *row_sep)
{
    if (r.labeled)
        std::fprintf(f, "REF (%u)\n", static_cast<unsigned>(r.label));
    else
        std::fprintf(f, "REF \n");
    put3(f, r.x);
    std::fprintf(f, "\n");
    const double *m = r.r;
    switch (r.form) {
    case KVC_ROT_THETA:
        std::fprintf(f, "T ");
        put3(f, m);
        std::fprintf(f, "\n");
        break;
    case KVC_ROT_EULER_123:
        std::fprintf(f, "E ");
        put3(f, m);
        std::fprintf(f, "\n");
        break;
    case KVC_ROT_MAT:
        std::fprintf(f, "R %+16.8e %+16.8e %+16.8e", m[0], m[3], m[6]);
        std::fprintf(f, "%s%+16.8e %+16.8e %+16.8e", row_sep, m[1], m[4], m[7]);
        std::fprintf(f, "%s%+16.8e %+16.8e %+16.8e\n", row_sep, m[2], m[5], m[8]);
        break;
    default:
        break;
    }
    put3(f, r.xp);
    std::fprintf(f, "\n");
    put3(f, r.omega);
    std::fprintf(f, "\n\n");
}

/* Which part of a node one section of the output file shows. */
enum Section { POS, ROT, VEL, W };

/* Writes one section of the output file: the title with the node count,
** then per node its label (with labels) and its values of that section. */
void write_node_section(std::FILE *f, const NodalView &v, int nodes, const char *title, Section what)
{
    std::fprintf(f, "%s %u\n", title, static_cast<unsigned>(nodes));
    for (int k = 0; k < nodes; k++) {
        NodeKinematics n{};
        v.node(k, &n);
        if (n.labeled)
            std::fprintf(f, "%d ", static_cast<int>(n.label));
        if (what == ROT && n.form == KVC_ROT_MAT) {
            for (int j = 0; j < 9; j++)
                std::fprintf(f, j < 8 ? "%+16.8e " : "%+16.8e\n", n.r[row_order[j]]);
            continue;
        }
        put3(f, what == POS ? n.x : what == ROT ? n.r : what == VEL ? n.xp : n.omega);
        std::fprintf(f, "\n");
    }
}

/* Writes one iteration's node kinematics into the output file; the
** orientation sections only when the nodes carry an orientation. */
void write_nodes_file(std::FILE *f, const NodalView &v, int nodes)
{
    NodeKinematics first{};
    v.node(0, &first);
    const bool oriented = first.form != KVC_ROT_NONE;
    write_node_section(f, v, nodes, "POS", POS);
    if (oriented)
        write_node_section(f, v, nodes, "ROT", ROT);
    write_node_section(f, v, nodes, "VEL", VEL);
    if (oriented)
        write_node_section(f, v, nodes, "W", W);
}

/* Lists one iteration's reference-node kinematics on standard output. */
void list_ref(const NodeKinematics &r)
{
    if (r.labeled)
        std::printf("reference node (%u):\n", static_cast<unsigned>(r.label));
    else
        std::printf("reference node:\n");
    std::printf("x={%+16.8e,%+16.8e,%+16.8e}\n", r.x[0], r.x[1], r.x[2]);
    const double *m = r.r;
    switch (r.form) {
    case KVC_ROT_THETA:
        std::printf(" theta={%+16.8e,%+16.8e,%+16.8e\n}", m[0], m[1], m[2]);
        break;
    case KVC_ROT_EULER_123:
        std::printf("euler123={%+16.8e,%+16.8e,%+16.8e}\n", m[0], m[1], m[2]);
        break;
    case KVC_ROT_MAT:
        std::printf("R={{%+16.8e,%+16.8e,%+16.8e};\n", m[0], m[3], m[6]);
        std::printf("   {%+16.8e,%+16.8e,%+16.8e};\n", m[1], m[4], m[7]);
        std::printf("   {%+16.8e,%+16.8e,%+16.8e}}\n", m[2], m[5], m[8]);
        break;
    default:
        break;
    }
    std::printf("v={%+16.8e,%+16.8e,%+16.8e}\n", r.xp[0], r.xp[1], r.xp[2]);
    std::printf("w={%+16.8e,%+16.8e,%+16.8e}\n", r.omega[0], r.omega[1], r.omega[2]);
}

/* Lists one iteration's node kinematics on standard output. */
void list_nodes(const NodalView &v, int nodes)
{
    for (int k = 0; k < nodes; k++) {
        NodeKinematics n{};
        v.node(k, &n);
        if (n.labeled)
            std::printf("node #%d (%u):\n", k, static_cast<unsigned>(n.label));
        else
            std::printf("node #%d:\n", k);
        std::printf("    x=     %+16.8e %+16.8e %+16.8e\n", n.x[0], n.x[1], n.x[2]);
        const double *m = n.r;
        switch (n.form) {
        case KVC_ROT_THETA:
            std::printf("    theta= %+16.8e %+16.8e %+16.8e\n", m[0], m[1], m[2]);
            break;
        case KVC_ROT_EULER_123:
            std::printf(" euler123= %+16.8e %+16.8e %+16.8e\n", m[0], m[1], m[2]);
            break;
        case KVC_ROT_MAT:
            std::printf("    R=     %+16.8e %+16.8e %+16.8e\n"
                        "           %+16.8e %+16.8e %+16.8e\n"
                        "           %+16.8e %+16.8e %+16.8e\n",
                        m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]);
            break;
        default:
            break;
        }
        std::printf("    xp=    %+16.8e %+16.8e %+16.8e\n", n.xp[0], n.xp[1], n.xp[2]);
        if (n.form != KVC_ROT_NONE)
            std::printf("    omega= %+16.8e %+16.8e %+16.8e\n", n.omega[0], n.omega[1], n.omega[2]);
    }
}

/* Copies three doubles. */
void copy3(double *dst, const double *src)
{
    for (int c = 0; c < 3; c++)
        dst[c] = src[c];
}

} // namespace

void record_ref_kinematics(const kvc_nodal_t &rec, NodeKinematics *out)
{
    const kvc_rigid_t &r = rec.kvcr;
    const double *b = r.r_ptr.double_r_ptr;
    out->labeled = r.r_k_label >= 0;
    if (out->labeled)
        out->label = r.r_ptr.uint32_t_r_ptr[r.r_k_label];
    copy3(out->x, b + r.r_k_x);
    out->form = KVC_ROT_NONE;
    if (r.r_k_theta >= 0) {
        out->form = KVC_ROT_THETA;
        copy3(out->r, b + r.r_k_theta);
    } else if (r.r_k_euler_123 >= 0) {
        out->form = KVC_ROT_EULER_123;
        copy3(out->r, b + r.r_k_euler_123);
    } else if (r.r_k_r >= 0) {
        out->form = KVC_ROT_MAT;
        for (int j = 0; j < 9; j++)
            out->r[j] = b[r.r_k_r + j];
    }
    copy3(out->xp, b + r.r_k_xp);
    copy3(out->omega, b + r.r_k_omega);
}

void record_node_kinematics(const kvc_nodal_t &rec, int k, bool nomoments, NodeKinematics *out)
{
    out->labeled = rec.n_k_labels != nullptr;
    if (out->labeled)
        out->label = rec.n_k_labels[k];
    copy3(out->x, rec.n_k_x + 3 * k);
    out->form = KVC_ROT_NONE;
    if (!nomoments) {
        if (rec.n_k_theta != nullptr) {
            out->form = KVC_ROT_THETA;
            copy3(out->r, rec.n_k_theta + 3 * k);
        } else if (rec.n_k_euler_123 != nullptr) {
            out->form = KVC_ROT_EULER_123;
            copy3(out->r, rec.n_k_euler_123 + 3 * k);
        } else if (rec.n_k_r != nullptr) {
            out->form = KVC_ROT_MAT;
            for (int j = 0; j < 9; j++)
                out->r[j] = rec.n_k_r[9 * k + j];
        }
        if (out->form != KVC_ROT_NONE)
            copy3(out->omega, rec.n_k_omega + 3 * k);
    }
    copy3(out->xp, rec.n_k_xp + 3 * k);
}

void show_nodal_iteration(const NodalSettings &s, const NodalView &v, bool verbose, unsigned step, int iteration)
{
    if (s.outfile) {
        std::fprintf(s.outputfile, "STEP %u ITERATION %d\n", step, iteration);
        if (s.refnode) {
            NodeKinematics r{};
            v.ref(&r);
            write_ref_file(s.outputfile, r, v.ref_row_sep);
        }
        if (s.nodes > 0)
            write_nodes_file(s.outputfile, v, s.nodes);
        std::fflush(s.outputfile);
    } else if (verbose) {
        if (s.refnode) {
            NodeKinematics r{};
            v.ref(&r);
            list_ref(r);
        }
        if (s.nodes > 0)
            list_nodes(v, s.nodes);
    }
}

} // namespace netpeer_common
