/*
** korvosim_file_io.h: what the two file transports of the stand-in solver
** share: whole-file reads, atomic replacement of a file, line and number
** parsing, the poll clock, and running an exchange with its record.
**
** The solver's side always replaces its files whole (a temporary file and a
** rename), so that a peer polling them never sees one half-written; the
** peer's own files may be caught half-written and are read again later.
*/
#ifndef KORVOSIM_FILE_IO_H
#define KORVOSIM_FILE_IO_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "korvosim_record.h"

namespace korvosim {
namespace fileio {

/* Reads file path into *text, but at most max + 1 bytes: a text longer
** than max is more than the caller's layout can hold, whatever follows (a
** file linked to an endless device, say).  Returns false when it cannot be
** opened (not there yet, or no longer). */
bool read_text(const std::string &path, std::string *text, size_t max);

/* Bytes that one number of the peers' files can take with its separator:
** "%e" or "%g" of any double, a label's "%d", a CR LF line end, room to
** spare. */
const size_t number_bytes = 32;
/* Bytes of any header line of the peers' files, line end included. */
const size_t header_line_bytes = 64;

/* Replaces file path with text through path + ".korvosim.tmp" and a
** rename.  Returns false, with the reason in *why, on failure. */
bool replace_file(const std::string &path, const std::string &text, std::string *why);

/* The lines of text without their line ends ("\n" or "\r\n"); a last line
** end opens no further line. */
std::vector<std::string> split_lines(const std::string &text);

/* The blank-separated reals of line; false when any word is not one. */
bool parse_reals(const std::string &line, std::vector<double> *v);
/* The same for decimal integers (labels). */
bool parse_ints(const std::string &line, std::vector<long> *v);

/* Whole decimal count >= min from s; false otherwise. */
bool parse_count(const char *s, int min, int *v);
/* Real number of seconds from s (negative allowed); false otherwise. */
bool parse_seconds(const char *s, double *v);

/* Seconds since an arbitrary start, steady. */
double now();
/* Sleeps about the given seconds (nothing for 0 or less). */
void pause(double seconds);

/* Runs one exchange with its record, written to the file log (created
** anew), or to standard output when log is null; the file is closed after
** the run.  Returns run's status, or 1 after "korvosim: cannot write record
** "<log>"" on standard error when the file cannot be created. */
int run_recorded(const char *log, const std::function<int(Record &)> &run);

} // namespace fileio
} // namespace korvosim

#endif
