/*
** case_name.cpp: texts made test-case names.
*/
#include "case_name.h"

namespace korvo_test {

static bool is_name_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::string case_name(const std::string &text)
{
    std::string name;
    bool gap = false;
    for (char c : text) {
        if (!is_name_char(c)) {
            gap = true;
            continue;
        }
        // The underscore waits for the next kept character, so a run of others gives one at most
        // and a leading or trailing run none: "--a::b-" becomes "a_b".
        if (gap && !name.empty())
            name += '_';
        gap = false;
        name += c;
    }
    return name.empty() ? "none" : name;
}

} // namespace korvo_test
