/*
** record_scanner.h: the scanner of korvo.record's fast path, without
** Python: a record in korvosim's own shape taken apart in one pass over its
** bytes (record_scanner.cpp).  korvo._korvo.scan_record (record_scan.cpp)
** hands its result to Python; the fuzz target record_scan runs it alone.
*/
#ifndef KORVO_PY_RECORD_SCANNER_H
#define KORVO_PY_RECORD_SCANNER_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace korvo_py {

/* One item of the record (node_f, k_node_x, ...): its lines' values. */
struct Item {
    std::string_view name;        // the lines' first word
    size_t width = 0;             // values per line, the same on every line
    std::vector<int64_t> message; // per line: its message, the step line before it, from 0
    std::vector<int64_t> index;   // per line: the node or mode it is about
    std::vector<double> values;   // width values per line, line after line
};

/* What a record holds, its words pointing into the text. */
struct Scan {
    std::vector<std::string_view> negotiations; // the negotiation lines, whole
    std::optional<double> dt;                   // the last dt line's time step
    std::vector<int64_t> steps;                 // per step line: its step
    std::vector<int64_t> iterations;            // per step line: its iteration
    std::vector<std::string_view> commands;     // per step line: its command's name
    std::vector<Item> items;                    // in the order of their first lines
    std::optional<std::string_view> end;        // the end line's reason, once it came
};

/*
** Scans the record [p, e) into out, a fresh Scan: one datum a line, words
** separated by single spaces, printable ASCII, every line ended by LF or
** CR LF, blank lines skipped.  Returns false at the first thing the line
** reader of korvo.record would refuse or that the scanner does not take
** (out is then partly filled, to be dropped).  Its words point into the
** text, which must outlive out.  Needs no interpreter.
*/
bool scan(const char *p, const char *e, Scan &out);

} // namespace korvo_py

#endif
