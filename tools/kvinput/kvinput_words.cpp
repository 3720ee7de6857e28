/*
** kvinput_words.cpp: kvinput's words for the errors of the input language
** (see kvinput_words.h).
**
** The words are chosen by the error's class, the one thing every error
** has; the two general classes, which many functions raise, are told apart
** by the function named in the message, and those that no entry below
** knows are described by that function's name.
*/
#include "kvinput_words.h"

#include "mathp.h"
#include "parser.h"
#include "table.h"

#include <cstring>

namespace {

/* The function signature and the detail text of a message composed as
** "[" file ":" line ",func=" signature "]" [" (" text ")"]. */
struct Message {
    std::string func; /* the signature, empty when not found */
    std::string text; /* the detail text, empty when none */
};

Message split(const char *what)
{
    Message m;
    std::string s = what != nullptr ? what : "";
    std::string::size_type f = s.find(",func=");
    if (s.empty() || s[0] != '[' || f == std::string::npos)
        return m;
    /* A signature holds no "] (": the first one ends the site. */
    std::string::size_type close = s.find("] (", f);
    if (close != std::string::npos && s.back() == ')')
        m.text = s.substr(close + 3, s.size() - close - 4);
    else if (s.back() == ']')
        close = s.size() - 1;
    else
        close = std::string::npos;
    if (close != std::string::npos)
        m.func = s.substr(f + 6, close - f - 6);
    return m;
}

/* The qualified name of a function from its signature:
** "int mp_stop(const MathArgs&)" gives "mp_stop". */
std::string function_name(const std::string &sig)
{
    std::string::size_type paren = sig.find('(');
    std::string name = sig.substr(0, paren);
    std::string::size_type blank = name.rfind(' ');
    return blank == std::string::npos ? name : name.substr(blank + 1);
}

template <class E>
bool is(const std::exception &e)
{
    return dynamic_cast<const E *>(&e) != nullptr;
}

/* Words for the general errors without a text, by the function that
** raised them; empty for a function not listed. */
std::string general_words(const std::string &fn)
{
    static const struct {
        const char *func;  /* the function's qualified name */
        const char *words; /* what its text-less error means */
    } known[] = {
        {"mp_stop", "stop() ended the input as a failure"},
        {"MathParser::ScanNumber", "a real literal below REAL_MIN, too small to keep its precision (subnormal)"},
        {"mp_sprintf", "sprintf: the formatted text is longer than 511 characters"},
        {"TypedValue::Cast", "a conversion that would alter the value"},
        {"MathParser::readplugin",
         "a plug-in text that cannot be read (the line above names the fault; kvinput registers no plug-ins)"},
    };
    for (const auto &k : known) {
        if (fn == k.func)
            return k.words;
    }
    return std::string();
}

} // namespace

std::string error_detail(const std::exception &e)
{
    return split(e.what()).text;
}

std::string error_words(const std::exception &e, const std::string &head, bool at_end)
{
    Message m = split(e.what());
    if (!m.text.empty())
        return m.text;
    std::string fn = function_name(m.func);
    std::string stmt = head.empty() ? std::string("the statement") : "the statement \"" + head + "\"";
    if (is<HighParser::ErrSemicolonExpected>(e)) {
        if (at_end)
            return "the input ends inside " + stmt + ", before its \";\"";
        if (fn == "ExitDR::Read")
            return "exit takes no arguments: \"exit;\"";
        return "\";\" expected: " + stmt + " takes no further arguments";
    }
    if (is<HighParser::ErrColonExpected>(e)) {
        if (fn == "SetDR::Read")
            return "set needs an expression: \"set: expression;\"";
        return "\":\" or \";\" expected after the head of " + stmt;
    }
    if (is<HighParser::ErrMissingSeparator>(e))
        return "\",\" or \";\" expected after an argument of " + stmt;
    if (is<HighParser::ErrKeyWordExpected>(e))
        return "a statement head expected: a word, not a number or sign";
    if (is<HighParser::ErrIntegerExpected>(e) || is<HighParser::ErrStringExpected>(e))
        return "an argument expected: " + stmt + " has no further argument";
    if (is<HighParser::ErrIllegalDelimiter>(e))
        return "a string delimiter expected";
    if (is<HighParser::ErrInvalidCallToGetDescription>(e))
        return "a statement head asked for inside " + stmt;
    if (is<TypedValue::ErrUnknownType>(e))
        return "a value of no type, such as an empty argument, where a value is needed";
    if (is<TypedValue::ErrConstraintViolation>(e))
        return "a constant cannot be changed";
    if (is<TypedValue::ErrWrongType>(e))
        return "a value of the wrong type";
    if (is<Table::ErrNameAlreadyDefined>(e))
        return "a name defined twice";
    if (is<EndOfFile>(e))
        return "the input ends inside " + stmt;
    std::string words = general_words(fn);
    if (!words.empty())
        return words;
    if (!fn.empty())
        return "an error without a description, raised by " + fn;
    return "an error without a description";
}
