/*
** test_highparser.cpp: what a calling program reads from input texts
** through the high-level parser: heads, separators and states, every
** getter with its defaults and conversions, keyword tests that put a word
** back, undelimited and delimited strings with their escapes and limits,
** the error of each misuse with its message, the ranged getters, the
** virtual slots a derived parser replaces, and line data with and without
** file information.
*/
#include "il_support.h"
#include "test_highparser_support.h"

#include "parser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

/* A parser whose state can be looked at. */
class TestParser : public HighParser {
public:
    TestParser(MathParser &mp, InputStream &in) : HighParser(mp, in) {}
    // The table below meets two values: 0 once the semicolon of a statement has been read, and 8
    // when the text ends inside a statement.
    int State() const { return CurrState; }
};

// The position in this list is the number the parser returns: begin is 0, end 1, node 2, and an
// unlisted word gives -1. The expected results below rely on that order, so new words belong just
// before the null that ends the list. Matching ignores case, as "Begin" and "END" show.
const char *const keywords[] = {"begin", "end", "node", nullptr};

/* A set of words for IsWord: the names listed, comma-separated, exactly. */
class Words : public HighParser::WordSet {
public:
    explicit Words(const std::string &list)
    {
        std::istringstream in(list);
        std::string w;
        // An empty list gives no words at all, since getline fails at once.
        while (std::getline(in, w, ','))
            words.insert(w);
    }
    // Unlike the installed keywords, these words are compared with their case: "Beta" is found,
    // "beta" would not be.
    bool IsWord(const std::string &s) const override { return words.count(s) != 0; }

private:
    std::set<std::string> words;
};

/* A text with a parser over it and the keywords above installed. */
struct Reader {
    // Members are built in the order of their declaration, whatever the order written here: the
    // text first, then the parser reading from it, then the key table that refers to the parser.
    // Destruction runs backwards, so neither reference outlives its target. Keep the declarations
    // in this order.
    explicit Reader(const std::string &s) : text(s), hp(il::parser(), text.in()), kt(hp, keywords)
    {
        // The math parser is not a member and so is not rebuilt with each Reader. It is reset
        // before the first read, to keep an earlier text that ended in an error from influencing
        // this one.
        MathParserTestAccess::Reset(il::parser(), nullptr);
    }
    il::Text text;
    TestParser hp;
    KeyTable kt;
};

std::string str(double d)
{
    // A stream prints six significant digits, so 2*pi becomes "6.28319"; std::to_string would give
    // "6.283185" and break the expected texts.
    std::ostringstream o;
    o << d;
    return o.str();
}

std::string cstr(const char *s)
{
    // Building a std::string from a null pointer is undefined. The substitute text also keeps two
    // results apart: an omitted delimited string gives "", while the end of the input gives
    // "(null)".
    return s != nullptr ? std::string(s) : std::string("(null)");
}

/* One call of a caller, its result rendered as text. */
std::string call(Reader &r, const std::string &op, const std::string &arg)
{
    TestParser &hp = r.hp;
    // Errors are not caught in this function; they travel to the loop that runs the steps, which
    // turns them into text. An empty argument passes through atoi or atof as 0.
    if (op == "desc")
        return std::to_string(hp.GetDescription());
    if (op == "int")
        return std::to_string(hp.GetInt(std::atoi(arg.c_str())));
    if (op == "real")
        return str(hp.GetReal(std::atof(arg.c_str())));
    if (op == "bool")
        return std::to_string(hp.GetBool(arg == "1"));
    if (op == "yesno") {
        // Two answers come back: the return value says whether a yes or no was there at all, and b
        // says which. For "yesterday" the result is "none" and the word stays in the input.
        bool b = false;
        return hp.GetYesNo(b) ? (b ? "yes" : "no") : "none";
    }
    if (op == "yesnobool")
        return std::to_string(hp.GetYesNoOrBool(arg == "1"));
    if (op == "string")
        return hp.GetString(arg);
    if (op == "value") {
        // The default has the unknown type, which no argument in the table evaluates to, so
        // getting it back shows that the argument was left out.
        TypedValue v = hp.GetValue(TypedValue());
        if (v.GetType() == TypedValue::VAR_UNKNOWN)
            return "unknown";
        std::ostringstream o;
        o << v.GetTypeName() << ' ' << v;
        return o.str();
    }
    // GetWord consumes the word even when it is not a keyword: after "foo" gives -1, no argument
    // is left.
    if (op == "word")
        return std::to_string(hp.GetWord());
    if (op == "iskw")
        return std::to_string(hp.IsKeyWord(arg.c_str()));
    // Here an unknown word is put back: "x" gives -1 and can then be read as a string.
    if (op == "iskwt")
        return std::to_string(hp.IsKeyWord());
    // The temporary Words lives until the end of the full expression, so cstr has copied the
    // result before the set is destroyed.
    if (op == "isword")
        return cstr(hp.IsWord(Words(arg)));
    // The cast picks the overload that takes flags; the getter also has one for a std::string
    // default. With 0 the text " A b C " loses its leading blank but keeps the trailing one, with
    // 5 " D e F" becomes "def", and with 9 " g H" becomes "GH".
    if (op == "ustring")
        return cstr(hp.GetString(static_cast<unsigned>(std::atoi(arg.c_str()))));
    // In the table the kinds 0 to 4 stand for (), [], {}, `' and double quotes, in that order. The
    // second argument turns escapes on, so "A\41" is read as "AA".
    if (op == "dstring")
        return cstr(hp.GetStringWithDelims(HighParser::Delims(std::atoi(arg.c_str())), true));
    // With escapes off, backslashes stay in the result, and a sequence that is an error above,
    // such as "\zz", is returned as written. A backslash at the end of a line still joins it to
    // the next one.
    if (op == "rstring")
        return cstr(hp.GetStringWithDelims(HighParser::Delims(std::atoi(arg.c_str())), false));
    // This only looks ahead: after the test on "[a]" the string can still be read in full.
    if (op == "isdelim")
        return std::to_string(hp.IsStringWithDelims(HighParser::Delims(std::atoi(arg.c_str()))));
    if (op == "timeout") {
        kvsleep_t t = hp.GetTimeout(kvsleep_init(std::atoi(arg.c_str())));
        char buf[64];
        // The nanoseconds are padded to nine digits, without which 0.25 s and 0.025 s would be
        // hard to tell apart. The casts fix the argument types, because the width of the seconds
        // field depends on the platform. 1.9999999999 comes out as "1.999999999": surplus digits
        // are cut off, not rounded up to 2.
        std::snprintf(buf, sizeof buf, "%lld.%09d", static_cast<long long>(t.tv_sec), static_cast<int>(t.tv_nsec));
        return buf;
    }
    if (op == "putsemi") {
        // After "node: 1;" the reading of 1 has already taken the semicolon. Putting it back
        // leaves "; end;" as the unread text.
        hp.PutBackSemicolon();
        return "";
    }
    if (op == "isarg")
        return std::to_string(hp.IsArg());
    if (op == "state")
        return std::to_string(hp.State());
    if (op == "line")
        return std::to_string(hp.GetLineNumber());
    // This asks the text and not the parser, so it shows exactly which characters have been
    // consumed.
    if (op == "rest")
        return r.text.rest();
    // The failure has to be reported explicitly: "putsemi" also expects an empty result, so a
    // misspelt name would otherwise pass unnoticed.
    ADD_FAILURE() << "no operation " << op;
    return "";
}

// The steps of a case share one Reader, so each starts where the one before stopped reading.
struct Step {
    std::string op;   /* the call (see call()) */
    std::string arg;  /* its argument: a default, flags, a delimiter kind, ... */
    std::string want; /* its result, or "!" and the class of the error it raises */
    std::string err;  /* text std::cerr must then contain (empty: not checked) */
};

struct Case {
    std::string text;        /* the input */
    std::vector<Step> steps; /* what the caller does, in order */
};

// Both are longer than the 511 characters a string getter returns, and they are defined ahead of
// the table because objects at namespace scope are initialised in the order of their definition
// within a file.
const std::string long_word(600, 'w');
const std::string long_text(700, 's');

const std::vector<Case> cases = {
    /* heads, arguments and states */
    {"Begin: 3, 2.5, yes;",
     {{"desc", "", "0", ""},
      {"int", "0", "3", ""},
      {"real", "0", "2.5", ""},
      {"yesno", "", "yes", ""},
      {"isarg", "", "0", ""},
      {"state", "", "0", ""}}},
    {"END;", {{"desc", "", "1", ""}, {"isarg", "", "0", ""}}},
    {"unknown head: 1;", {{"desc", "", "-1", ""}, {"int", "0", "1", ""}}},
    {"no de 3;", {{"desc", "", "-1", ""}, {"isarg", "", "0", ""}}},
    {"node: 2 ;\n  end;", {{"desc", "", "2", ""}, {"int", "0", "2", ""}, {"desc", "", "1", ""}}},
    {"node:\n 1,\n 2;",
     {{"desc", "", "2", ""},
      {"int", "0", "1", ""},
      {"line", "", "2", ""},
      {"int", "0", "2", ""},
      {"line", "", "3", ""}}},
    {"node: 1 # one\n, 2 /* two */;", {{"desc", "", "2", ""}, {"int", "0", "1", ""}, {"int", "0", "2", ""}}},
    {"node: 1; end;",
     {{"desc", "", "2", ""}, {"int", "0", "1", ""}, {"putsemi", "", "", ""}, {"rest", "", "; end;", ""}}},
    /* defaults and conversions */
    {"node: 1, , 3;", {{"desc", "", "2", ""}, {"int", "7", "1", ""}, {"int", "7", "7", ""}, {"int", "7", "3", ""}}},
    {"node: 2.7, 3, -2.7;",
     {{"desc", "", "2", ""}, {"int", "0", "2", ""}, {"string", "x", "3", ""}, {"int", "0", "-2", ""}}},
    {"node: 2*pi, \"a\" + 5, 2;",
     {{"desc", "", "2", ""}, {"real", "0", "6.28319", ""}, {"string", "", "a5", ""}, {"bool", "0", "1", ""}}},
    {"node: 3, 2.5, \"s\", ;",
     {{"desc", "", "2", ""},
      {"value", "", "integer 3", ""},
      {"value", "", "real 2.5", ""},
      {"value", "", "string \"s\"", ""},
      {"value", "", "unknown", ""}}},
    {"node: no, 0, 1.5, ;",
     {{"desc", "", "2", ""},
      {"yesnobool", "1", "0", ""},
      {"yesnobool", "1", "0", ""},
      {"yesnobool", "0", "1", ""},
      {"yesnobool", "1", "1", ""}}},
    {"node: 0.25, , 1.9999999999;",
     {{"desc", "", "2", ""},
      {"timeout", "2", "0.250000000", ""},
      {"timeout", "2", "2.000000000", ""},
      {"timeout", "0", "1.999999999", ""}}},
    {"node: -1;", {{"desc", "", "2", ""}, {"timeout", "2", "!ErrValueOutOfRange<double>", ""}}},
    /* keyword arguments */
    {"node: yesterday;",
     {{"desc", "", "2", ""}, {"iskw", "yes", "0", ""}, {"yesno", "", "none", ""}, {"ustring", "0", "yesterday", ""}}},
    {"node: Y e s, no;", {{"desc", "", "2", ""}, {"yesno", "", "yes", ""}, {"yesno", "", "no", ""}}},
    {"node:", {{"desc", "", "2", ""}, {"iskw", "yes", "1", ""}, {"state", "", "8", ""}}},
    {"node: END, x;",
     {{"desc", "", "2", ""}, {"iskwt", "", "1", ""}, {"iskwt", "", "-1", ""}, {"ustring", "0", "x", ""}}},
    {"node: End, begin, foo;",
     {{"desc", "", "2", ""},
      {"word", "", "1", ""},
      {"word", "", "0", ""},
      {"word", "", "-1", ""},
      {"isarg", "", "0", ""}}},
    {"node: Beta, gamma;",
     {{"desc", "", "2", ""},
      {"isword", "alpha,Beta", "Beta", ""},
      {"isword", "alpha,Beta", "(null)", ""},
      {"ustring", "0", "gamma", ""}}},
    /* a word longer than the buffer goes back whole, nothing read twice */
    {"node: " + long_word + ";", {{"desc", "", "2", ""}, {"iskw", "x", "0", ""}, {"rest", "", long_word + ";", ""}}},
    /* undelimited strings */
    {"node:  A b C , D e F, g H;",
     {{"desc", "", "2", ""}, {"ustring", "0", "A b C ", ""}, {"ustring", "5", "def", ""}, {"ustring", "9", "GH", ""}}},
    {"node: abc", {{"desc", "", "2", ""}, {"ustring", "0", "abc", ""}, {"state", "", "8", ""}}},
    {"node: " + long_text + ", x;",
     {{"desc", "", "2", ""}, {"ustring", "0", std::string(511, 's'), ""}, {"ustring", "0", "x", ""}}},
    /* delimited strings */
    {"node: \"A\\41\", [x\\]y], (p\\\\q), {c}, `q', , \"z\";",
     {{"desc", "", "2", ""},
      {"dstring", "4", "AA", ""},
      {"dstring", "1", "x]y", ""},
      {"dstring", "0", "p\\q", ""},
      {"dstring", "2", "c", ""},
      {"dstring", "3", "q", ""},
      {"dstring", "4", "", ""},
      {"dstring", "9", "z", ""}}},
    {"node: \"a\\41\\\"b\";", {{"desc", "", "2", ""}, {"rstring", "4", "a\\41\\\"b", ""}}},
    {"node: \"ab\\\n  c\", \"d\\\r\nxe\";",
     {{"desc", "", "2", ""}, {"dstring", "4", "ab  c", ""}, {"dstring", "4", "dxe", ""}}},
    /* a CR alone ends a line too, escapes on or off */
    {"node: \"d\\\rxe\", \"f\\\r\\g\";",
     {{"desc", "", "2", ""}, {"dstring", "4", "dxe", ""}, {"rstring", "4", "f\\g", ""}}},
    {"node: \"" + long_text + "\", x;",
     {{"desc", "", "2", ""}, {"dstring", "4", std::string(511, 's'), ""}, {"ustring", "0", "x", ""}}},
    {"node: [a];",
     {{"desc", "", "2", ""}, {"isdelim", "4", "0", ""}, {"isdelim", "1", "1", ""}, {"dstring", "1", "a", ""}}},
    {"node: \"open", {{"desc", "", "2", ""}, {"dstring", "4", "open", ""}, {"state", "", "8", ""}}},
    {"node: ", {{"desc", "", "2", ""}, {"dstring", "4", "(null)", ""}, {"isarg", "", "0", ""}}},
    {"node: \"a\\zz\";",
     {{"desc", "", "2", ""}, {"dstring", "4", "!ErrGeneric", "invalid escape sequence \"\\zz\" at line 1\n"}}},
    {"node: \"a\\zz\";", {{"desc", "", "2", ""}, {"rstring", "4", "a\\zz", ""}}},
    /* errors, each with its message */
    {"", {{"desc", "", "!EndOfFile", ""}}},
    {"# only a remark\n", {{"desc", "", "!EndOfFile", ""}}},
    {"3: 1;",
     {{"desc", "", "!ErrKeyWordExpected", "Parser error in HighParser::GetDescription, keyword expected at line 1\n"}}},
    {"node",
     {{"desc", "", "!ErrSemicolonExpected",
       "Parser error in HighParser::GetDescription, semicolon expected at line 1\n"}}},
    {"node: 1;",
     {{"desc", "", "2", ""},
      {"desc", "", "!ErrInvalidCallToGetDescription",
       "Parser error in HighParser::GetDescription, invalid call to GetDescription at line 1\n"}}},
    {"node: 1, 2",
     {{"desc", "", "2", ""},
      {"int", "0", "1", ""},
      {"int", "0", "!MathParser::ErrGeneric", "HighParser::GetValue(): error return from MathParser at line 1\n"}}},
    {"node: 1 2;", {{"desc", "", "2", ""}, {"int", "0", "!MathParser::ErrGeneric", ""}}},
    {"node: \"abc\";",
     {{"desc", "", "2", ""},
      {"int", "0", "!TypedValue::ErrWrongType", "cannot cast \"string\" into \"integer\") at line 1\n"}}},
    {"node: \"s\";", {{"desc", "", "2", ""}, {"bool", "0", "!TypedValue::ErrWrongType", ""}}},
    {"node;",
     {{"desc", "", "2", ""},
      {"int", "0", "!ErrIntegerExpected", "Parser error in HighParser::GetValue(), arg expected at line 1\n"}}},
    {"node;",
     {{"desc", "", "2", ""},
      {"ustring", "0", "!ErrStringExpected",
       "Parser error in HighParser::GetString(), string arg expected at line 1\n"}}},
    {"node;",
     {{"desc", "", "2", ""},
      {"dstring", "4", "!ErrStringExpected",
       "Parser error in HighParser::GetStringWithDelims(), string arg expected at line 1\n"}}},
    {"node;",
     {{"desc", "", "2", ""},
      {"word", "", "!ErrKeyWordExpected", "Parser error in HighParser::GetWord(), keyword arg expected at line 1\n"}}},
    {"node: 3;",
     {{"desc", "", "2", ""},
      {"word", "", "!ErrKeyWordExpected", "Parser error in HighParser::GetWord(), keyword expected at line 1\n"}}},
    {"node;",
     {{"desc", "", "2", ""}, {"iskw", "yes", "0", ""}, {"iskwt", "", "-1", ""}, {"isword", "x", "(null)", ""}}},
    {"node: (x);",
     {{"desc", "", "2", ""},
      {"dstring", "4", "!ErrIllegalDelimiter",
       "Parser error in HighParser::GetStringWithDelims()\n"
       "first non-blank char at line 1 isn't a valid left-delimiter\n"}}},
    {"node: \"abc\"\n x;",
     {{"desc", "", "2", ""},
      {"dstring", "4", "!ErrMissingSeparator",
       "Parser error in HighParser::GetStringWithDelims(), missing separator at line 2\n"}}},
    {"node: yes (x);",
     {{"desc", "", "2", ""},
      {"iskw", "yes", "!ErrMissingSeparator",
       "Parser error in HighParser::IsKeyWord(), missing separator at line 1\n"}}},
    {"node: \"abc\" x",
     {{"desc", "", "2", ""},
      {"dstring", "4", "!ErrSemicolonExpected",
       "Parser error in HighParser::GetStringWithDelims(), semicolon expected at line 1\n"}}},
    {"node x", {{"desc", "", "!ErrSemicolonExpected", ""}}},
    {"node: 1 x", {{"desc", "", "2", ""}, {"int", "0", "!MathParser::ErrGeneric", ""}}},
};

TEST(HighParserReads, WhatACallerReadsFromEachText)
{
    for (const Case &c : cases) {
        // Each case gets a fresh capture and a fresh Reader, so neither messages nor unread input
        // pass from one text to the next.
        il::Capture cap;
        Reader r(c.text);
        std::string trace;
        for (const Step &s : c.steps) {
            // Remember what had been written before this step. Only the text added afterwards is
            // searched, so a message from an earlier step cannot satisfy this one.
            std::string err_before = cap.err();
            std::string got;
            try {
                got = call(r, s.op, s.arg);
            } catch (...) {
                // thrown() takes no argument and works on the exception being handled, so it must
                // be called inside the handler.
                got = thrown();
            }
            trace += " " + s.op + "=" + got;
            EXPECT_EQ(got, s.want) << "text «" << c.text << "», step " << s.op << "(" << s.arg << "), so far:" << trace;
            if (!s.err.empty()) {
                std::string said = cap.err().substr(err_before.size());
                EXPECT_NE(said.find(s.err), std::string::npos)
                    << "text «" << c.text << "», step " << s.op << ": std::cerr got «" << said << "»";
            }
            // After a wrong result the position in the input is no longer known, and the remaining
            // steps would only add follow-up failures. The other texts are still run.
            if (got != s.want)
                break;
        }
    }
}

TEST(HighParserReads, ErrorLinesAreSilentFromSilentTwoOn)
{
    il::Capture cap;
    fSilent = 2;
    Reader r("node: (x);");
    r.hp.GetDescription();
    // Only the message disappears at this level; the exception is raised as before.
    EXPECT_THROW(r.hp.GetStringWithDelims(), HighParser::ErrIllegalDelimiter);
    EXPECT_EQ(cap.err(), "");
}

TEST(HighParserReads, DeprecatedStringGetterIsNotedWhenPedantic)
{
    il::Capture cap;
    Reader r("node: abc;");
    r.hp.GetDescription();
    // Set after the head has been read, so the notice expected below can only come from the string
    // getter, which still returns its text.
    fPedantic = 2;
    EXPECT_STREQ(r.hp.GetString(HighParser::NONE), "abc");
    EXPECT_EQ(cap.out(), "use of deprecated method \"GetString\" at line1\n");
}

/* Ranges that accept positive values only. */
struct PositiveInt : HighParser::range_base<int> {
    bool check(const int &i) const override { return i > 0; }
};
struct PositiveReal : HighParser::range_base<double> {
    bool check(const double &d) const override { return d > 0; }
};
// Unlike the two ranges above, this one looks at the type and not the size: it refuses strings and
// lets everything else pass, a value of unknown type included.
struct Numeric : HighParser::range_base<TypedValue> {
    bool check(const TypedValue &v) const override { return v.GetType() != TypedValue::VAR_STRING; }
};

std::string tail(const std::string &s, size_t n)
{
    // The length is compared first because the sizes are unsigned: with a shorter text the
    // subtraction would wrap round and substr would throw std::out_of_range.
    return s.size() < n ? s : s.substr(s.size() - n);
}

TEST(HighParserRangedGetters, RejectedValuesTravelInTheError)
{
    il::Capture cap;
    // The values are read strictly in turn. A rejected one is consumed as well, so each getter
    // below meets the value after it.
    Reader r("node: 3, -2.7, 0.5, -0.5, 1, \"s\";");
    r.hp.GetDescription();
    EXPECT_EQ(r.hp.GetInt(0, PositiveInt()), 3);
    try {
        r.hp.GetInt(0, PositiveInt());
        ADD_FAILURE() << "-2.7 accepted as a positive integer";
    } catch (HighParser::ErrValueOutOfRange<int> &e) {
        // The conversion comes before the range check: -2.7 is cut to -2, and the error carries
        // that integer.
        EXPECT_EQ(e.value, -2);
        // The message ends with the type of the value as typeid names it under the Itanium C++
        // ABI: "i" for int, "d" for double, and "10TypedValue" for the class, where 10 is the
        // length of its name. Another ABI would give other texts.
        EXPECT_EQ(tail(e.what(), 4), " (i)");
    }
    EXPECT_EQ(r.hp.GetReal(0, PositiveReal()), 0.5);
    try {
        r.hp.GetReal(0, PositiveReal());
        ADD_FAILURE() << "-0.5 accepted as a positive real";
    } catch (HighParser::ErrValueOutOfRange<double> &e) {
        EXPECT_EQ(e.value, -0.5);
        EXPECT_EQ(tail(e.what(), 4), " (d)");
    }
    EXPECT_EQ(r.hp.GetValue(TypedValue(), Numeric()).GetInt(), 1);
    try {
        r.hp.GetValue(TypedValue(), Numeric());
        ADD_FAILURE() << "a string accepted as numeric";
    } catch (HighParser::ErrValueOutOfRange<TypedValue> &e) {
        EXPECT_EQ(e.value.GetString(), "s");
        EXPECT_EQ(tail(e.what(), 15), " (10TypedValue)");
    }
    /* The range is checked after the separator: the statement is read. */
    EXPECT_TRUE(r.hp.IsDescription());
}

/* A parser that reads every value twice as large, and ends its input with
** an orderly stop instead of EndOfFile. */
class DoublingParser : public HighParser {
public:
    DoublingParser(MathParser &mp, InputStream &in) : HighParser(mp, in) {}
    using HighParser::GetValue;
    // The name GetValue declared here would hide the other overloads of the base class, the ranged
    // one among them, without the using declaration above.
    TypedValue GetValue(const TypedValue &v) override { return HighParser::GetValue(v) * TypedValue(Int(2)); }
    int eofs = 0; /* calls of Eof */

protected:
    void Eof() override
    {
        // Counted before the throw, since nothing after it would run.
        eofs++;
        throw NoErr(KORVO_EXCEPT_ARGS());
    }
};

TEST(HighParserVirtualSlots, TypedGettersAndTheEndOfInputGoThroughTheDerivedParser)
{
    il::Text t("node: 3, 1.25, 0;");
    DoublingParser hp(il::parser(), t.in());
    MathParserTestAccess::Reset(il::parser(), nullptr);
    // No key table is installed for this parser, so even "node" is an unknown head.
    EXPECT_EQ(hp.GetDescription(), -1);
    EXPECT_EQ(hp.GetInt(0), 6);
    EXPECT_EQ(hp.GetReal(0), 2.5);
    // The third value is 0 and doubles to 0. The default is true, so false can only come from the
    // input.
    EXPECT_FALSE(hp.GetBool(true));
    // The text is used up, and the error is the one thrown by the overriding Eof.
    EXPECT_THROW(hp.GetDescription(), NoErr);
    EXPECT_EQ(hp.eofs, 1);
}

/* A parser that knows the file it reads. */
class FileParser : public HighParser {
public:
    // Only the pointers are kept, so the strings must outlive the parser. The tests pass literals,
    // which last for the whole program.
    FileParser(MathParser &mp, InputStream &in, const char *name, const char *dir)
        : HighParser(mp, in), sName(name), sDir(dir)
    {}
    ErrOut GetLineData() const override
    {
        // The base class supplies the line number; the file and directory are then filled into the
        // copy that is returned.
        ErrOut e = HighParser::GetLineData();
        e.sFileName = sName;
        e.sPathName = sDir;
        return e;
    }

private:
    const char *sName; /* file name, or null */
    const char *sDir;  /* directory, or null */
};

std::string printed(const HighParser::ErrOut &e)
{
    std::ostringstream o;
    o << e;
    return o.str();
}

// This prints for whichever parser is current, through the free function, where printed() takes
// line data already in hand. With no parser in existence the result is empty.
std::string printed_current()
{
    std::ostringstream o;
    korvo_print_line_data(o);
    return o.str();
}

TEST(HighParserLineData, PrintedWithTheFileOnlyWhenThereIsOne)
{
    // This must come before any parser is built in this test: without one, the line is 0 and both
    // names are replaced by "(unknown)".
    EXPECT_EQ(printed(korvo_get_line_data()), "0, file <(unknown)\\(unknown)>");
    EXPECT_EQ(printed_current(), "");

    il::Text plain_text("\n\nnode: 1;");
    HighParser plain(il::parser(), plain_text.in());
    plain.GetDescription();
    EXPECT_EQ(printed(plain.GetLineData()), "3");
    EXPECT_EQ(printed(korvo_get_line_data()), "3");

    {
        il::Text named_text("node: 1 2;");
        FileParser named(il::parser(), named_text.in(), "case.inp", "runs");
        // Construction alone makes a parser the current one; nothing has been read from its text
        // yet.
        EXPECT_EQ(printed(korvo_get_line_data()), "1, file <runs\\case.inp>");
        EXPECT_EQ(printed_current(), "1, file <runs\\case.inp>");
        il::Text bare_text("x");
        FileParser bare(il::parser(), bare_text.in(), "case.inp", nullptr);
        // Without a directory the separating backslash is dropped too.
        EXPECT_EQ(printed_current(), "1, file <case.inp>");
    }
    /* The innermost parser is the plain one again. */
    EXPECT_EQ(printed_current(), "3");
}

TEST(HighParserLineData, MessagesUseTheDerivedLineData)
{
    il::Capture cap;
    il::Text t("node:\n\"abc\" x;");
    FileParser hp(il::parser(), t.in(), "case.inp", "runs");
    hp.GetDescription();
    EXPECT_THROW(hp.GetStringWithDelims(), HighParser::ErrMissingSeparator);
    EXPECT_EQ(cap.err(), "Parser error in HighParser::GetStringWithDelims(), missing separator at line 2, file "
                         "<runs\\case.inp>\n");
}

} // namespace
