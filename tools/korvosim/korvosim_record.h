/*
** korvosim_record.h: the stand-in solver's record of what the peer sent.
**
** One line-oriented text, meant to be read by people and compared by tests.
** Every transport writes it the same way:
**
**   negotiation flags 0x<hex> count <n> answer <NAME>
**                                       the TCP transport's negotiation: the
**                                       peer's flag word and node or mode
**                                       count, and the answer (OK or ABORT)
**   step <s> iter <i> cmd <NAME>        one exchange begins; NAME is the
**                                       command the peer sent (or, for the
**                                       file transports, its flag value)
**   <item> <index> <v1> [<v2> ...]      one received datum
**   end <reason>                        the run is over
**
** Items: "ref_label", "ref_f", "ref_m", "node_label", "node_f", "node_m",
** "mode_p".  The items of an exchange follow its "step" line.  On request
** the TCP transport also records, after the "step" line, the kinematics it
** had sent in that exchange, as items named with the prefix "k_":
** "k_ref_label", "k_ref_x", "k_ref_theta", "k_ref_r", "k_ref_euler123",
** "k_ref_xp", "k_ref_omega", "k_ref_xpp", "k_ref_omegap", "k_node_label",
** "k_node_x", "k_node_theta", "k_node_r", "k_node_euler123", "k_node_xp",
** "k_node_omega", "k_node_xpp", "k_node_omegap", "k_mode_q", "k_mode_qp"
** (matrices as their nine values column by column, as on the wire).
** The TCP transport's end reasons: "done", "refused", "bad-negotiation",
** "peer-closed", "bad-command <byte>", "no-convergence", "timeout", "cut",
** "sent-bad-command", "failed".  Steps, iterations and indices count from
** 0.  Reals are written in the shortest form that reads back as exactly the
** double that arrived (std::to_chars: "0.1", "1e+300", "-0", "nan",
** "inf"); labels are written as unsigned decimals.
**
** The lines gather in a buffer that goes out with one write when flush()
** is called (the TCP transport calls it after every message of the peer)
** and before negotiation and end lines, so that a record stays readable
** up to the last whole message if the run is cut short.
*/
#ifndef KORVOSIM_RECORD_H
#define KORVOSIM_RECORD_H

#include <cstdint>
#include <cstddef>
#include <cstdio>
#include <vector>

namespace korvosim {

class Record {
public:
    /* Writes to out (not owned); a null out records nothing. */
    explicit Record(std::FILE *out) : out_(out) {}
    /* Writes out what is left (the stream must still be open then). */
    ~Record()
    {
        if (len_ > 0)
            flush();
    }
    Record(const Record &) = delete;
    Record &operator=(const Record &) = delete;

    /* The negotiation line; flushed at once. */
    void negotiation(uint32_t flags, uint32_t count, const char *answer);
    /* The step line of a message (what came before it is flushed first). */
    void begin(unsigned step, unsigned iter, const char *cmd);
    void values(const char *item, unsigned index, const double *v, int n);
    void label(const char *item, unsigned index, uint32_t label);
    /* The end line; flushed at once. */
    void end(const char *reason);
    /* Writes the buffered lines out and flushes the stream. */
    void flush();

private:
    /* Room for at least n more bytes after the buffered ones. */
    char *room(size_t n);
    /* Appends text to the buffer. */
    void put(const char *text);
    std::FILE *out_;            /* destination, or null */
    std::vector<char> buf_;     /* lines not yet written: the first len_ bytes */
    size_t len_ = 0;            /* bytes buffered */
};

} // namespace korvosim

#endif
