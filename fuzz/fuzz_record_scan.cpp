/*
** fuzz_record_scan.cpp: the scanner of korvo.record's fast path
** (python/src/record_scanner.h) on arbitrary record text.
**
** The input is the record's bytes, scanned as korvo._korvo.scan_record
** scans them.  Besides the sanitizers' findings, a scan that is taken must
** hold together, and a breach traps: every item has at least one value a
** line and the same count on each, an index and a message per line, the
** messages of its lines in order and each one a step line that came
** before; a step, iteration and command per step line; every word inside
** the text; and the text ends with a line end (an unfinished last line is
** never taken).
*/
#include "record_scanner.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

void require(bool holds)
{
    if (!holds)
        __builtin_trap();
}

void inside(std::string_view word, const char *begin, const char *end)
{
    require(word.empty() || (word.data() >= begin && word.data() + word.size() <= end));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *const begin = reinterpret_cast<const char *>(data);
    const char *const end = begin + size;
    korvo_py::Scan s;
    if (!korvo_py::scan(begin, end, s))
        return 0;
    require(size == 0 || end[-1] == '\n');
    const size_t messages = s.steps.size();
    require(s.iterations.size() == messages && s.commands.size() == messages);
    for (std::string_view w : s.commands)
        inside(w, begin, end);
    for (std::string_view w : s.negotiations)
        inside(w, begin, end);
    if (s.end)
        inside(*s.end, begin, end);
    for (const korvo_py::Item &item : s.items) {
        inside(item.name, begin, end);
        const size_t lines = item.message.size();
        require(item.width > 0 && lines > 0 && item.index.size() == lines && item.values.size() == lines * item.width);
        int64_t last = 0;
        for (size_t k = 0; k < lines; ++k) {
            require(item.message[k] >= last && static_cast<size_t>(item.message[k]) < messages);
            require(item.index[k] >= 0);
            last = item.message[k];
        }
    }
    return 0;
}
