/*
** korvosim_record.h: the stand-in solver's record of what the peer sent.
**
** One line-oriented text, meant to be read by people and compared by tests.
** Every transport writes it the same way:
**
**   step <s> iter <i> cmd <NAME>        one exchange begins; NAME is the
**                                       command the peer sent (or, for the
**                                       file transports, its flag value)
**   <item> <index> <v1> [<v2> ...]      one received datum
**   end <reason>                        the run is over
**
** Items: "ref_label", "ref_f", "ref_m", "node_label", "node_f", "node_m",
** "mode_p".  Steps, iterations and indices count from 0.  Reals are written
** with "%.17g" so that a test reads back exactly the double that arrived;
** labels are written as unsigned decimals.
*/
#ifndef KORVOSIM_RECORD_H
#define KORVOSIM_RECORD_H

#include <cstdint>
#include <cstdio>

namespace korvosim {

class Record {
public:
    /* Writes to out (not owned); a null out records nothing. */
    explicit Record(std::FILE *out) : out_(out) {}

    void begin(unsigned step, unsigned iter, const char *cmd);
    void values(const char *item, unsigned index, const double *v, int n);
    void label(const char *item, unsigned index, uint32_t label);
    void end(const char *reason);

private:
    std::FILE *out_;            /* destination, or null */
};

} // namespace korvosim

#endif
