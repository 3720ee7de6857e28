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
** "sent-bad-command", "failed", "non-finite", "newton-failed".  Steps, iterations and indices count from
** 0.  Reals are written in the shortest form that reads back as exactly the
** double that arrived (std::to_chars: "0.1", "1e+300", "-0", "nan",
** "inf"); labels are written as unsigned decimals.
**
** The TCP transport also writes "dt <real>", its time step, right after
** the negotiation line (first when there is none); and its end line may
** carry words after the reason, telling what was cut.
**
** The lines of a message gather in a buffer that goes out with one write
** when flush() is called (the TCP transport calls it once the message has
** arrived whole, and discards a message that was cut), so the text only
** ever grows by whole messages.  Yet a reader that looks while a large
** message is being written may see part of it, even part of a line: the
** system moves a large write into the file in pieces.  So a reader that
** wants only final numbers takes the text up to its last line end and,
** when the text has no end line yet, leaves out the last message (from
** the last "step" line on): it is whole only once a later line follows.
**
** A write that fails (a full disk, a closed pipe) is remembered: ok() turns
** false and error() tells the system's error code, so that the run can end
** instead of going on without its record.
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

    /* The time step to write: right after the negotiation line, or first
    ** when another line comes first; call before any line. */
    void time_step(double dt);
    /* The negotiation line (and the time step); flushed at once. */
    void negotiation(uint32_t flags, uint32_t count, const char *answer);
    /* The step line of a message (what came before it is flushed first). */
    void begin(unsigned step, unsigned iter, const char *cmd);
    void values(const char *item, unsigned index, const double *v, int n);
    void label(const char *item, unsigned index, uint32_t label);
    /* The end line; flushed at once. */
    void end(const char *reason);
    /* Writes the buffered lines out and flushes the stream. */
    void flush();
    /* Drops the lines buffered since the last flush (a message that did
    ** not arrive whole). */
    void discard() { len_ = 0; }
    /* Whether every write so far succeeded, and the error code (errno) of
    ** the first that failed (0 when unknown). */
    bool ok() const { return error_ < 0; }
    int error() const { return error_ < 0 ? 0 : error_; }

private:
    /* Room for at least n more bytes after the buffered ones. */
    char *room(size_t n);
    /* Appends text to the buffer. */
    void put(const char *text);
    /* Buffers the time step line if it is still due. */
    void put_time_step();
    std::FILE *out_;        /* destination, or null */
    std::vector<char> buf_; /* lines not yet written: the first len_ bytes */
    size_t len_ = 0;        /* bytes buffered */
    bool dt_due_ = false;   /* the time step line is still to be written */
    double dt_ = 0;         /* the time step */
    int error_ = -1;        /* errno of the first failed write; -1: none */
};

} // namespace korvosim

#endif
