/*
** korvosim_flag.h: the flag-file transport of the stand-in solver, between
** its loop (korvosim_flag.cpp) and its reading of the peer's files
** (korvosim_flag_data.cpp).
*/
#ifndef KORVOSIM_FLAG_H
#define KORVOSIM_FLAG_H

#include <string>

#include "korvosim_record.h"

namespace korvosim {
namespace flag {

/* The coupled quantity of one flag/data pair. */
enum class Kind { rigid, modal, nodal };

/* One pair as the solver follows it. */
struct Pair {
    Kind kind;         /* what its data file holds */
    std::string flag;  /* flag file name */
    std::string data;  /* data file name */
    unsigned step = 0; /* steps the peer has completed on it */
    unsigned iter = 0; /* iterations within the current step */
    bool done = false; /* the end flag has been written */
};

/* What a look at a flag file found. */
enum Seen {
    seen_nothing = -1,  /* missing, or caught half-written */
    seen_malformed = -2 /* not a flag file at all */
};

/* The flag value in file name (0 to 9), or a Seen code. */
int read_flag(const std::string &name);

/* Writes flag value v into file name, whole (a temporary file and a
** rename).  With in_place zero or more it rewrites the file in place
** instead, as some solvers do, and lets a peer catch it half-written:
** truncate, pause in_place seconds, write the first header line and a part
** of the second, pause again, write the rest.  Returns false, with the
** reason in *why, on failure. */
bool write_flag(const std::string &name, int v, double in_place, std::string *why);

/* Reads the data file of pair p and records its loads in rec.  Returns
** false, with the reason in *why, when the file is missing or does not
** have the layout of its kind. */
bool record_data(const Pair &p, Record &rec, std::string *why);

} // namespace flag
} // namespace korvosim

#endif
