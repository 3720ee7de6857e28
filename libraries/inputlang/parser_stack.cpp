/*
** parser_stack.cpp: the stack of active input parsers and the line data of
** the innermost one.
**
** Diagnostics anywhere in the library (a cast warning in a typed value, a
** redefinition warning of the evaluator) end with " at line " and the
** position in the input being read.  They find it here: the newest parser in
** existence is the one reading, because parsers nest and are destroyed in
** the reverse order of their construction.
*/
#include "parser.h"
#include "parser_int.h"

#include <ostream>
#include <vector>

/* Newest last; process-wide and unlocked, like the rest of the library. */
static std::vector<HighParser *> &active_parsers()
{
    static std::vector<HighParser *> stack;
    return stack;
}

void korvo_parser_push(HighParser *hp)
{
    active_parsers().push_back(hp);
}

void korvo_parser_pop()
{
    if (!active_parsers().empty())
        active_parsers().pop_back();
}

HighParser::ErrOut korvo_get_line_data()
{
    if (active_parsers().empty()) {
        HighParser::ErrOut none = {"(unknown)", "(unknown)", 0};
        return none;
    }
    return active_parsers().back()->GetLineData();
}

std::ostream &korvo_print_line_data(std::ostream &out)
{
    if (!active_parsers().empty())
        out << active_parsers().back()->GetLineData();
    return out;
}

std::ostream &operator<<(std::ostream &out, const HighParser::ErrOut &err)
{
    out << err.iLineNumber;
    if (err.sFileName != nullptr) {
        out << ", file <";
        if (err.sPathName != nullptr)
            out << err.sPathName << '\\';
        out << err.sFileName << '>';
    }
    return out;
}
