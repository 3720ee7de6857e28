/*
** korvosim_layout.h: the nodes where the user's structure has them, read
** from a file (--node-file) or a list of positions (--node-x).
**
** The file has one line per node, in the nodes' order:
**     X Y Z [FORM VALUES...] [label L]
** the node's initial position, optionally its initial frame in one of the
** kit's orientation forms (mat and its nine values column by column,
** theta and a rotation vector, euler123 and three angles, or none), and
** optionally its label.  A node without a frame has the global axes.
** Blank lines and lines that start with '#' are skipped; either every node
** has a label or none has, and no label repeats.  Every bad line is an
** error that names its line.
*/
#ifndef KORVOSIM_LAYOUT_H
#define KORVOSIM_LAYOUT_H

#include <cstdint>
#include <string>
#include <vector>

#include "korvosim_kin.h"

namespace korvosim {

/* The nodes of a layout. */
struct Layout {
    std::vector<Vec3> x;          /* initial positions */
    std::vector<Mat3> r;          /* initial frames */
    std::vector<uint32_t> labels; /* labels, one per node, or none */
};

/* How many values the orientation form takes (mat 9, theta and euler123 3,
** none 0), or -1 when it is none of the kit's forms. */
int frame_form_values(const std::string &form);

/* The frame that form gives by its values v (frame_form_values(form) of
** them) into *r; false, with what is wrong in *why, when a mat is not a
** rotation or form is none of the kit's. */
bool frame_from_form(const std::string &form, const double *v, Mat3 *r, std::string *why);

/* Reads the text of a layout file (called name in messages) into *out.
** Returns true, or false with "NAME:LINE: what is wrong" in *error. */
bool layout_parse(const std::string &text, const std::string &name, Layout *out, std::string *error);

/* Reads the layout file at path into *out; false with the reason (naming
** the file, and the line where one is bad) in *error. */
bool layout_read(const std::string &path, Layout *out, std::string *error);

/* The nodes at the positions of list (X,Y,Z for each node), with the
** global axes; false when list is not whole triples. */
bool layout_from_list(const std::vector<double> &list, Layout *out);

} // namespace korvosim

#endif
