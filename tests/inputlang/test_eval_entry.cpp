/*
** test_eval_entry.cpp: the evaluator's entry points (where each stops, what
** it leaves unread, which stream is current afterwards, errors included),
** the symbol-table access, and the one-parser-per-process rule.
*/
#include "test_eval_support.h"

#include "verbosity.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

using evaltest::detail;

namespace {

/* The shared parser reading t, as a fresh parser would. */
struct Reading {
    // Keeps no reference to t, but the parser goes on pointing at its stream, so t has to be
    // declared before the Reading and outlive it.
    explicit Reading(il::Text &t) { MathParserTestAccess::Reset(il::parser(), &t.in()); }
    // Takes the stream away again before the text is destroyed, so the shared parser is not left
    // with a dangling pointer for the next test.
    ~Reading() { MathParserTestAccess::Reset(il::parser(), nullptr); }
};

// Goes through the stream operator so that the type shows in the result as well: a string comes
// with its quotes, and a whole real ends in a point.
std::string printed(const TypedValue &v)
{
    std::ostringstream s;
    s << v;
    return s.str();
}

} // namespace

TEST(MathParserGet, EvaluatesOneStatementAndLeavesTheNextUnread)
{
    MathParser &mp = il::parser();
    il::Capture cap;
    // The variable has to exist first, since assigning to an unknown name is an error. A second
    // InsertSym() of the same name would throw, so each test here uses a name of its own.
    mp.InsertSym("gx", Int(0));
    il::Text t("gx = 5; gx + 2; 7 8");
    Reading r(t);
    EXPECT_EQ(printed(mp.Get()), "5");
    // The semicolon after the first statement has been consumed, but nothing behind it. The faulty
    // 7 8 at the end does no harm because it is never reached.
    EXPECT_EQ(t.rest().substr(0, 8), " gx + 2;");
}

TEST(MathParserGet, ASecondValueAfterAStatementFailsAfterTheAssignment)
{
    MathParser &mp = il::parser();
    il::Capture cap;
    mp.InsertSym("gy", Int(0));
    // The assignment is complete before the parser looks for a separator and finds the 6. The
    // check after the catch relies on this order: gy is already 5 although the call failed.
    il::Text t("gy = 5 6");
    Reading r(t);
    try {
        mp.Get();
        ADD_FAILURE() << "no error";
    } catch (MathParser::ErrGeneric &e) {
        EXPECT_EQ(detail(e), "statement separator expected");
        // The error is not only thrown but also reported on std::cerr, with the line of the input
        // where it arose.
        EXPECT_NE(cap.err().find(" at line 1\n"), std::string::npos) << cap.err();
    }
    EXPECT_EQ(il::table().Get("gy")->GetVal().GetInt(), 5);
}

TEST(MathParserGet, RealFormConvertsAndRefusesStrings)
{
    MathParser &mp = il::parser();
    il::Capture cap;
    il::Text t("2 * 3; \"s\"");
    Reading r(t);
    // The two calls read one after the other from the same stream: the first takes 2 * 3 and turns
    // the integer 6 into a real, the second meets the string, which has no real value.
    EXPECT_EQ(mp.Get(0.0), 6.0);
    EXPECT_THROW(mp.Get(0.0), TypedValue::ErrWrongType);
}

TEST(MathParserGetStream, LeavesTheSeparatorInTheStream)
{
    MathParser &mp = il::parser();
    il::Capture cap;
    static const struct {
        const char *text;
        TypedValue def;
        const char *value; /* printed result */
        const char *rest;  /* what the stream holds afterwards */
    } cases[] = {
        {", next", TypedValue(Int(9)), "9", ", next"}, {"  ; x", TypedValue(Int(9)), "9", "; x"},
        {"2*3;", TypedValue(Int(0)), "6", ";"},        {"2.5, b", TypedValue(Int(1)), "2.5", ", b"},
        {"\"ab\";", TypedValue("zz"), "\"ab\"", ";"},  {"12;", TypedValue("zz"), "\"12\"", ";"},
        {"1; 2;", TypedValue(Int(0)), "1", "; 2;"},
    };
    for (const auto &c : cases) {
        il::Text t(c.text);
        EXPECT_EQ(printed(mp.Get(t.in(), c.def)), c.value) << c.text;
        EXPECT_EQ(t.rest(), c.rest) << c.text;
    }
    il::Text t("4*pi/4,");
    EXPECT_DOUBLE_EQ(mp.Get(t.in(), 1.0), 3.141592653589793);
    EXPECT_EQ(t.rest(), ",");
}

TEST(MathParserGetStream, NeedsASeparatorAndGivesBackThePreviousStreamEvenAfterAnError)
{
    MathParser &mp = il::parser();
    il::Capture cap;
    il::Text outer("outer");
    Reading r(outer);
    // Three ways to fail: a second value where the separator should be, an empty text that has no
    // separator either, and an error during evaluation with the separator present.
    for (const char *text : {"1 2", "", "1 / 0,"}) {
        il::Text t(text);
        EXPECT_THROW(mp.Get(t.in(), TypedValue(Int(0))), MathParser::ErrGeneric) << text;
        // The text t dies at the end of each round, so a parser still holding its stream would
        // point at a destroyed object. Comparing addresses shows that it is the outer stream
        // itself that came back.
        EXPECT_EQ(MathParserTestAccess::Stream(mp), &outer.in()) << text;
    }
    il::Text t("1 2");
    try {
        mp.Get(t.in(), TypedValue(Int(0)));
    } catch (MathParser::ErrGeneric &e) {
        // This text differs from the statement separator error of the other entry points. No
        // failure is recorded for a call that returns, since the loop above already demands a
        // throw for the same input.
        EXPECT_EQ(detail(e), "separator expected");
    }
}

TEST(MathParserGetLastStmt, EvaluatesAListUpToTheEndToken)
{
    MathParser &mp = il::parser();
    il::Capture cap;
    mp.InsertSym("la", Int(0));
    {
        il::Text t("; 5");
        // An empty list gives the default. The end token is consumed here, whereas Get() with a
        // stream leaves its separator unread.
        EXPECT_EQ(mp.GetLastStmt(t.in(), 7.5, MathParser::TokStatementSep), 7.5);
        EXPECT_EQ(t.rest(), " 5");
    }
    {
        il::Text t("la = 1; la + 1, b");
        // Semicolons separate the statements while the comma ends the list. The assignment takes
        // effect before the second statement is evaluated, so the result is 1 + 1 = 2.
        EXPECT_EQ(mp.GetLastStmt(t.in(), 0.0, MathParser::TokArgumentSep), 2.0);
        EXPECT_EQ(t.rest(), " b");
    }
    {
        il::Text t("la = 1; la + 1");
        // The end of the input closes the list too, even when a different end token was asked for.
        EXPECT_EQ(mp.GetLastStmt(t.in(), 0.0, MathParser::TokArgumentSep), 2.0);
    }
    {
        il::Text t("1 2");
        try {
            mp.GetLastStmt(t.in());
            ADD_FAILURE() << "no error";
        } catch (MathParser::ErrGeneric &e) {
            EXPECT_EQ(detail(e), "statement separator expected");
        }
    }
}

TEST(MathParserGetLastStmt, StreamFormGivesBackTheStreamAndTokenEvenAfterAnError)
{
    MathParser &mp = il::parser();
    il::Capture cap;
    il::Text outer("name");
    Reading r(outer);
    // Gives the parser a current token that can be recognised later. Without it the check in the
    // loop could not tell a restored token from one that was never there.
    ASSERT_EQ(mp.GetToken(), MathParser::TokName);
    for (const char *text : {"1 + 2", "1 2", "sqrt(-1)"}) {
        il::Text t(text);
        try {
            // One text succeeds and one breaks off with a syntax error. The checks after the catch
            // hold for either outcome, so the loop does not care which of its texts throws.
            mp.GetLastStmt(t.in());
        } catch (MathParser::ErrGeneric &) {
        }
        EXPECT_EQ(MathParserTestAccess::Stream(mp), &outer.in()) << text;
        EXPECT_EQ(MathParserTestAccess::CurrToken(mp), MathParser::TokName) << text;
    }
}

TEST(MathParserEntryPoints, TheSameTextHasTheSameNestingBoundInEach)
{
    MathParser &mp = il::parser();
    il::Capture cap;
    // The bound is converted to size_t because it serves as the length of the bracket strings.
    const size_t n = MathParser::iMaxDepth;
    const std::string at_bound = std::string(n, '(') + "2" + std::string(n, ')');
    const std::string beyond = "(" + at_bound + ")";
    const std::string too_deep = "expression nested deeper than " + std::to_string(n) + " levels";
    {
        // This entry point insists on a separator after the value, so the text gets a semicolon
        // that the next two do without.
        il::Text t(at_bound + ";");
        EXPECT_EQ(mp.Get(t.in(), TypedValue(Int(0))).GetInt(), 2);
    }
    {
        il::Text t(at_bound);
        EXPECT_EQ(mp.GetLastStmt(t.in()), 2.0);
    }
    {
        il::Text t(at_bound);
        std::ostringstream out;
        mp.GetForever(t.in(), out, "|");
        EXPECT_EQ(out.str(), "2|");
    }
    for (int entry = 0; entry < 3; ++entry) {
        // The semicolon is there for Get(); with it, a missing separator cannot be what makes that
        // entry point fail. A fresh text is needed in each round because the failed call leaves
        // its stream partly read.
        il::Text t(beyond + ";");
        std::ostringstream out;
        try {
            if (entry == 0)
                mp.Get(t.in(), TypedValue(Int(0)));
            else if (entry == 1)
                mp.GetLastStmt(t.in());
            else
                mp.GetForever(t.in(), out, "|");
            ADD_FAILURE() << "entry point " << entry << " took " << n + 1 << " levels";
        } catch (MathParser::ErrGeneric &e) {
            EXPECT_EQ(detail(e), too_deep) << "entry point " << entry;
        }
    }
}

TEST(MathParserGetForever, PrintsEveryValueWithTheSeparator)
{
    il::Capture cap;
    // Without a second argument each value is followed by a line break. The separator also comes
    // after the last value, so it ends values rather than joining them.
    EXPECT_EQ(il::forever("1; 2"), "1\n2\n");
    EXPECT_EQ(il::forever("1;"), "1\n0.\n");
    EXPECT_EQ(il::forever("\"a\"; 2.5", ", "), "\"a\", 2.5, ");
    il::Text outer("outer");
    Reading r(outer);
    // The error leaves the loop by exception, and the outer stream must be current again all the
    // same.
    EXPECT_THROW(il::forever("1; 1 / 0; 3"), MathParser::ErrGeneric);
    EXPECT_EQ(MathParserTestAccess::Stream(il::parser()), &outer.in());
}

namespace {

/* A named value that is not a variable. */
class Fixed : public NamedValue {
public:
    explicit Fixed(const char *name) : NamedValue(name) {}
    TypedValue::Type GetType() const override { return TypedValue::VAR_INT; }
    TypedValue GetVal() const override { return TypedValue(Int(42)); }
    // Not constant, so when an assignment is refused the reason can only be that this is no
    // variable.
    bool Const() const override { return false; }
    bool MayChange() const override { return false; }
};

} // namespace

TEST(MathParserInsertSym, EntersOrReassignsVariables)
{
    MathParser &mp = il::parser();
    il::Capture cap;
    NamedValue *r = mp.InsertSym("is_r", Real(1.5));
    EXPECT_EQ(printed(r->GetVal()), "1.5");
    NamedValue *i = mp.InsertSym("is_i", Int(3));
    EXPECT_EQ(i->GetType(), TypedValue::VAR_INT);
    // Without the third argument an existing name is refused, even though the type is the same.
    EXPECT_THROW(mp.InsertSym("is_i", Int(4)), Table::ErrNameAlreadyDefined);
    // Reassigning keeps the object and returns the same pointer, so pointers held elsewhere stay
    // usable. The value goes in without a cast: the former integer prints 2.5 afterwards, not 2.
    EXPECT_EQ(mp.InsertSym("is_i", Real(2.5), 1), i);
    EXPECT_EQ(printed(i->GetVal()), "2.5");
    // Permission to reassign does not extend to constants. The exception type also differs from
    // the one thrown for a value that is no variable.
    EXPECT_THROW(mp.InsertSym("pi", Real(3.0), 1), TypedValue::ErrConstraintViolation);
    il::table().Put(new Fixed("is_fixed"));
    try {
        mp.InsertSym("is_fixed", Int(1), 1);
        ADD_FAILURE() << "no error";
    } catch (MathParser::ErrGeneric &e) {
        EXPECT_EQ(detail(e), "cannot redefine non-var named value \"is_fixed\"");
    }
    // The same object is refused by statements too, and each path has its own text: assignment
    // speaks of a non-var named value, declaration of redefining a var.
    EXPECT_EQ(evaltest::outcome("is_fixed = 1"), "!error(cannot assign non-var named value \"is_fixed\")");
    EXPECT_EQ(evaltest::outcome("real is_fixed = 1"), "!error(cannot redefine var \"is_fixed\")");
}

TEST(MathParserSymbolTable, PutSymbolTableSharesTheOtherTablesValues)
{
    MathParser &mp = il::parser();
    EXPECT_EQ(&mp.GetSymbolTable(), &il::table());
    Table saved(false);
    // Keeps the standard names reachable while the other table is in use. Without this copy pi and
    // the rest would be lost to every later test.
    saved = il::table();
    Table other(false);
    other.Put("st_only", TypedValue(Int(4)));
    mp.PutSymbolTable(other);
    EXPECT_EQ(evaltest::outcome("st_only * 2"), "8|");
    // The new table replaces the old contents instead of being merged into them, so even a
    // built-in constant is gone.
    EXPECT_EQ(evaltest::outcome("pi"), "!error(var \"pi\" not found)");
    // Has to run even if a check above failed, which is why those are EXPECT and not ASSERT: an
    // early return would leave the shared parser without its standard names.
    mp.PutSymbolTable(saved);
    EXPECT_EQ(evaltest::outcome("pi"), "3.14159|");
}

/* The child of the construction tests: exits 0 when the second parser fails
** at construction with an unreported error (nothing on std::cerr). */
static void second_parser_child(bool destroyFirst)
{
    // Static, so the table is not tied to this function's stack frame while the parser that uses
    // it is kept alive up to the exit.
    static Table t(true);
    static MathParser *first = new MathParser(t); /* reachable: the child exits with it alive */
    if (destroyFirst) {
        delete first;
        first = nullptr;
    }
    std::ostringstream err;
    // Sends std::cerr into a string for the duration of the construction, so that a report by the
    // constructor can be detected.
    std::streambuf *old = std::cerr.rdbuf(err.rdbuf());
    try {
        MathParser second(t);
    } catch (MathParser::ErrGeneric &e) {
        std::cerr.rdbuf(old);
        // The exit codes tell the cases apart: 0 for a silent error without detail, 2 for one that
        // reported or explained itself, and 1 further down when the second parser was built after
        // all.
        std::exit(err.str().empty() && detail(e).empty() ? 0 : 2);
    }
    std::cerr.rdbuf(old);
    std::exit(1);
}

TEST(MathParserConstruction, ASecondParserInTheProcessFails)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The two runs cover a first parser that is still alive and one already deleted. Both must
    // fail, so the rule is one parser in the life of the process, not one at a time.
    EXPECT_EXIT(second_parser_child(false), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(second_parser_child(true), testing::ExitedWithCode(0), "");
}

/* The child of the next test: exits 0 when the C library's generator gives
** after a parser's construction what its seed gives without one. */
static void c_rand_child()
{
    // Takes the first number after the seed, then seeds again with the same value and builds a
    // parser in between. If the constructor seeded the generator or drew even one number, the next
    // one would normally not equal first.
    std::srand(7);
    int first = std::rand();
    std::srand(7);
    static Table t(true);
    static MathParser *mp = new MathParser(t); /* reachable: the child exits with it alive */
    (void)mp;
    std::exit(std::rand() == first ? 0 : 1);
}

TEST(MathParserConstruction, BuildingAParserLeavesTheCLibrarysGeneratorAlone)
{
    // The child is started afresh, so no parser from an earlier test is in its way when it builds
    // one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(c_rand_child(), testing::ExitedWithCode(0), "");
}
