/*
** test_except.cpp: the error family's messages, the throw-site macro, the
** verbosity switches and the assertion reporter.
*/
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>

#include "except.h"
#include "il_support.h"
#include "mathp_value.h"
#include "table.h"
#include "verbosity.h"

namespace {

// Handed to the constructors as plain text. The messages thus do not depend on how a compiler
// spells a signature or on where a line stands in this source.
const char *const SIG = "Var* Table::Put(const string&, const TypedValue&)";
// The part every message starts with: file, line and signature in square brackets. It has to agree
// with the arguments written out in the cases below.
const std::string SITE = std::string("[table.cpp:116,func=") + SIG + "]";

struct MessageCase {
    const char *what;                                      /* the class under test */
    // Returning the base by value cuts the derived object down to its KorvoErrBase part. The
    // comparisons still work because the message is held in the base, and one table can serve
    // classes of different types.
    std::function<KorvoErrBase(const std::string &)> make; /* builds one from a detail text */
};

TEST(KorvoErrMessage, NamesTheSiteAndAddsTheDetailOnlyWhenGiven)
{
    const MessageCase cases[] = {
        {"KorvoErrBase", [](const std::string &t) { return KorvoErrBase("table.cpp", 116, SIG, t); }},
        {"ErrGeneric", [](const std::string &t) { return ErrGeneric("table.cpp", 116, SIG, t); }},
        {"NoErr", [](const std::string &t) { return NoErr("table.cpp", 116, SIG, t); }},
        {"EndOfFile", [](const std::string &t) { return EndOfFile("table.cpp", 116, SIG, t); }},
        {"ErrOutOfRange", [](const std::string &t) { return ErrOutOfRange("table.cpp", 116, SIG, t); }},
        {"ErrWrongType", [](const std::string &t) { return TypedValue::ErrWrongType("table.cpp", 116, SIG, t); }},
        {"ErrUnknownType", [](const std::string &t) { return TypedValue::ErrUnknownType("table.cpp", 116, SIG, t); }},
        {"ErrConstraintViolation",
         [](const std::string &t) { return TypedValue::ErrConstraintViolation("table.cpp", 116, SIG, t); }},
        {"ErrNameAlreadyDefined",
         [](const std::string &t) { return Table::ErrNameAlreadyDefined("table.cpp", 116, SIG, t); }},
    };
    for (const MessageCase &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.make("").what(), SITE);
        EXPECT_EQ(c.make("x").what(), SITE + " (x)");
        EXPECT_EQ(c.make("two words (nested)").what(), SITE + " (two words (nested))");
    }
}

TEST(KorvoErrMessage, EveryClassIsCaughtAsTheRootAndAsAStandardException)
{
    // Two entries differ in form: the index error takes the index and its range before the site,
    // and the type error takes two types after it.
    const std::function<void()> throwers[] = {
        [] { throw ErrGeneric(KORVO_EXCEPT_ARGS()); },
        [] { throw NoErr(KORVO_EXCEPT_ARGS()); },
        [] { throw EndOfFile(KORVO_EXCEPT_ARGS()); },
        [] { throw ErrOutOfRange(KORVO_EXCEPT_ARGS()); },
        [] { throw ErrIndexOutOfRange(1, 2, 3, KORVO_EXCEPT_ARGS()); },
        [] { throw TypedValue::ErrWrongType(KORVO_EXCEPT_SITE, TypedValue::VAR_INT, TypedValue::VAR_REAL); },
        [] { throw TypedValue::ErrUnknownType(KORVO_EXCEPT_ARGS()); },
        [] { throw TypedValue::ErrConstraintViolation(KORVO_EXCEPT_ARGS()); },
        [] { throw Table::ErrNameAlreadyDefined(KORVO_EXCEPT_ARGS()); },
    };
    for (const std::function<void()> &t : throwers) {
        // Each function is called twice and throws a new object each time, once for either handler
        // type.
        EXPECT_THROW(t(), KorvoErrBase);
        EXPECT_THROW(t(), std::exception);
    }
    // Checks a step in between that the loop cannot see: code that catches ErrOutOfRange also gets
    // index errors.
    EXPECT_THROW(throw ErrIndexOutOfRange(1, 2, 3, KORVO_EXCEPT_ARGS()), ErrOutOfRange);
}

/* Throws from a known line of a known function. */
[[noreturn]] void throw_here(const std::string &text, int *line, std::string *func)
{
    *func = KORVO_FUNC_SIGNATURE;
    *line = __LINE__ + 1;
    throw ErrGeneric(KORVO_EXCEPT_ARGS(text));
}

TEST(KorvoErrMessage, ThrowSiteMacroPassesFileWithoutDirectoryLineAndSignature)
{
    // throw_here() stores its signature and the number of the line that follows, then throws. Its
    // throw must stay directly below the line that takes __LINE__ + 1, or the expected position is
    // wrong.
    int line = 0;
    std::string func;
    try {
        throw_here("detail", &line, &func);
    } catch (const ErrGeneric &e) {
        EXPECT_EQ(e.what(), "[test_except.cpp:" + std::to_string(line) + ",func=" + func + "] (detail)");
        // The signature includes the parameter types, not just the bare function name, so the text
        // after the bracket must begin with const.
        EXPECT_NE(func.find("throw_here(const "), std::string::npos) << func;
    }
    try {
        throw ErrGeneric(KORVO_EXCEPT_ARGS());
    } catch (const ErrGeneric &e) {
        // Without a detail the closing bracket of the site is the last character.
        EXPECT_EQ(std::string(e.what()).back(), ']') << "no detail, no parentheses: " << e.what();
    }
}

TEST(KorvoErrMessage, SourceNameDropsEveryDirectory)
{
    // Both kinds of slash end a directory on every platform, even mixed in one path. A path that
    // ends in a slash has no name left, so the result is empty.
    const struct {
        const char *path;
        const char *name;
    } cases[] = {
        {"table.cpp", "table.cpp"},
        {"/work/libraries/inputlang/table.cpp", "table.cpp"},
        {"C:\\kit\\inputlang\\table.cpp", "table.cpp"},
        {"..\\mixed/dirs\\x.cpp", "x.cpp"},
        {"dir/", ""},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(korvo_source_name(c.path), c.name) << c.path;
    // Fails to compile if the function stops being usable in constant expressions, so this check
    // does not wait for the test to run.
    static_assert(korvo_source_name("a/b.cpp")[0] == 'b', "evaluated by the compiler");
}

TEST(KorvoErrBase, SetReplacesTheMessageAndCopiesCarryTheirOwn)
{
    ErrGeneric e("f.cpp", 1, "void f()", "");
    // Copied before Set() on purpose: the copy must keep the old message, which would not be so if
    // both shared one text.
    ErrGeneric copy = e;
    // Replaces the whole message, the site included, and not just the detail in parentheses.
    e.Set("replaced");
    EXPECT_STREQ(e.what(), "replaced");
    EXPECT_STREQ(copy.what(), "[f.cpp:1,func=void f()]");
    copy = e;
    EXPECT_STREQ(copy.what(), "replaced");
    e.Set("");
    EXPECT_STREQ(e.what(), "");
}

TEST(ErrIndexOutOfRange, MessageAppendsTheNameTheIndexAndTheRange)
{
    const std::string site = "[m.cpp:9,func=int M::At(int)]";
    const struct {
        ErrIndexOutOfRange err;
        std::string message;
    } cases[] = {
        {ErrIndexOutOfRange("row ", 7, 0, 3, "m.cpp", 9, "int M::At(int)"), site + ": row index=7 out of range (0:3)"},
        {ErrIndexOutOfRange(7, 0, 3, "m.cpp", 9, "int M::At(int)"), site + ": index=7 out of range (0:3)"},
        {ErrIndexOutOfRange("col", -1, 1, 10, "m.cpp", 9, "int M::At(int)"),
         site + ": colindex=-1 out of range (1:10)"},
        {ErrIndexOutOfRange("", -2147483647 - 1, 0, 2147483647, "m.cpp", 9, "int M::At(int)", "t"),
         site + " (t): index=-2147483648 out of range (0:2147483647)"},
        {ErrIndexOutOfRange(nullptr, 4, 5, 6, "m.cpp", 9, "int M::At(int)"), site + ": index=4 out of range (5:6)"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.err.what(), c.message);
}

/* Writes one line of each output class, counting the expressions that were
** evaluated. */
void write_all_classes(int *evaluated)
{
    // The counter goes up inside the streamed expression, so it also shows whether a macro that
    // writes nothing evaluated its argument.
    KORVO_CERR("error line " << ++*evaluated << "\n");
    KORVO_COUT("info line " << ++*evaluated << "\n");
    KORVO_PEDANTIC_COUT("pedantic note " << ++*evaluated << "\n");
}

TEST(VerbositySwitches, EachOutputClassIsWrittenOnlyWhileItsSwitchAllowsIt)
{
    const struct {
        int silent, pedantic;
        bool errors, info, pedanticNotes;
    } cases[] = {
        {-1, 0, true, true, false},  {0, 0, true, true, false}, {1, 0, true, false, false}, {2, 0, false, false, false},
        {7, 0, false, false, false}, {0, 1, true, true, false}, {0, 2, true, true, true},   {2, 2, false, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("fSilent " + std::to_string(c.silent) + ", fPedantic " + std::to_string(c.pedantic));
        il::Capture cap;
        fSilent = c.silent;
        fPedantic = c.pedantic;
        int evaluated = 0;
        write_all_classes(&evaluated);
        EXPECT_EQ(cap.err().find("error line") != std::string::npos, c.errors);
        EXPECT_EQ(cap.out().find("info line") != std::string::npos, c.info);
        EXPECT_EQ(cap.out().find("pedantic note") != std::string::npos, c.pedanticNotes);
        EXPECT_EQ(cap.err().find("pedantic") == std::string::npos, true) << "pedantic notes go to std::cout";
        EXPECT_EQ(evaluated, int(c.errors) + int(c.info) + int(c.pedanticNotes))
            << "a silenced line must not evaluate its expression";
    }
}

TEST(AssertionReporter, WritesTheFailedAssertionAndAborts)
{
    // The reporter is called directly with made-up arguments, in a child process because it does
    // not return. The pattern covers the message from its first character to the final line break,
    // and the signal shows that the process was aborted rather than left through a normal exit.
    EXPECT_EXIT(__assert_func("table.cpp", 42, "void Table::Check()", "vm.size() > 0"),
                ::testing::KilledBySignal(SIGABRT),
                "^assertion vm\\.size\\(\\) > 0 failed: file table\\.cpp:42:void Table::Check\\(\\)\n$");
}

} // namespace
