/*
** korvosim_tcp_options.h: the options of "korvosim tcp" as one table.
**
** Each option is one row: its name, the kind and range of its value, the
** part of a run that uses it, where its value goes, and its lines in the
** help.  The reader (tcp_parse in korvosim_tcp.h), the help text, the range
** checks and the refusal of options that the chosen run leaves unused all
** come from the rows, so that an option cannot be read without being
** documented, or documented with a range it is not checked against.  Tests
** walk the same rows.
*/
#ifndef KORVOSIM_TCP_OPTIONS_H
#define KORVOSIM_TCP_OPTIONS_H

#include <cstddef>
#include <string>
#include <vector>

#include "korvosim_tcp.h"

namespace korvosim {

/* What an option's value is. */
enum class OptKind {
    flag,  /* no value */
    count, /* a whole decimal number in [min, max] */
    real,  /* a finite real number in the range */
    reals, /* comma-separated reals, each in the range: n of them, or with
               n = 0 one for all modes or one per mode */
    word,  /* one of the words of the row */
    text,  /* any text but the empty one */
    form   /* a form of the row's own (parse) */
};

/* The part of a run that uses an option: a row given without it is refused,
** since a run that silently differs from its command line is worse than
** none. */
enum class OptUse {
    always,
    nodal,     /* a nodal coupling */
    refnode,   /* the reference node */
    ref_label, /* the reference node's label: nodal, --refnode and --labels */
    labels,    /* node labels: nodal with --labels */
    pieces,    /* --piece */
    fault,     /* --close-mid-block or --bad-command */
    motion,    /* a prescribed rigid body: --dynamics prescribed, nodal or --refnode */
    pose,      /* the rigid body's initial pose: nodal or --refnode */
    bodies,    /* integrated rigid bodies */
    turning,   /* an integrated rigid body that turns */
    modes,     /* at least one mode */
    linear     /* at least one integrated mode: --dynamics linear */
};

/* A value as read, before it goes to its target. */
struct OptValue {
    unsigned long u = 0;      /* count; word: the index of the word */
    double d = 0;             /* real */
    std::vector<double> list; /* reals, form */
    std::string text;         /* text, form: the value as given */
};

/* The command line being read. */
struct TcpSetup {
    TcpConfig c;                /* the configuration so far */
    std::string record_path;    /* --record; empty: standard output */
    bool nodes_given = false;   /* --nodes came */
    bool modes_given = false;   /* --modes came */
    std::string node_file;      /* --node-file */
    std::vector<double> node_x; /* --node-x */
};

struct OptionRow {
    const char *name; /* "--mass" */
    OptKind kind;
    double min, max;          /* count, real, reals: each value's range */
    bool min_open, max_open;  /* the bound itself lies outside */
    bool zero;                /* 0 is accepted too, below the range */
    unsigned n;               /* reals: how many values; 0: one, or one per mode */
    const char *one;          /* reals with n = 0: what one value is ("frequency") */
    const char *const *words; /* word: the words, ended by a null */
    const char *range;        /* the value's range in words, for a refusal;
                                   null: nothing to say but that it is bad */
    OptUse use;               /* the part of a run that uses it */
    /* form: reads the value into *v; false, with *range possibly made
    ** more precise, when it is bad. */
    bool (*parse)(const std::string &value, OptValue *v, std::string *range);
    /* Puts the value where it goes. */
    void (*set)(TcpSetup &s, const OptValue &v);
    int group;            /* heading of the help it goes under, from 0 */
    const char *synopsis; /* its first help column ("--mass M"); null: not listed
                                   on its own (another row's help names it) */
    const char *help;     /* the help: lines ended by '\n'; a line that starts
                                   with '\t' is another synopsis */
};

/* Comma-separated finite reals, each read whole, into *out; false
** otherwise. */
bool tcp_reals(const std::string &s, std::vector<double> *out);

/* The rows, and how many there are. */
const OptionRow *tcp_options(size_t *count);

/* The row of the option called name ("--mass"), or null. */
const OptionRow *tcp_option(const std::string &name);

/* Whether the run s describes uses what u names: an empty string when it
** does, else why not, to follow the option's name ("is for --dynamics
** linear"). */
std::string tcp_unused(OptUse u, const TcpConfig &c);

/* The options part of the help, under its headings. */
std::string tcp_options_help();

} // namespace korvosim

#endif
