/*
** test_value.cpp: TypedValue's constructors, type names, accessors,
** setters, assignment, Cast and const handling: the conversion tables, one
** table of cases each.
*/
#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>
#include <utility>

#include "il_support.h"
#include "parser.h"
#include "test_value_support.h"
#include "verbosity.h"

namespace {

typedef TypedValue TV;
using namespace tv;

// A value made from a type code alone starts at zero, false or the empty string. The code for the
// unknown type is refused there, although the default constructor does make an unknown value;
// codes outside the four real types fail the same way.
TEST(TypedValueConstruction, EachConstructorGivesItsTypePayloadAndConstFlag)
{
    /* Returned as prvalues, so the made value itself reaches text(). */
    const struct {
        TV (*make)();
        const char *expected;
    } cases[] = {
        {[] { return TV(); }, "unknown"},
        {[] { return TV(true); }, "bool 1"},
        {[] { return TV(false, true); }, "const bool 0"},
        {[] { return TV(Int(-5)); }, "integer -5"},
        {[] { return TV(IMIN, true); }, "const integer -2147483648"},
        {[] { return TV(2.5); }, "real 2.5"},
        {[] { return TV(-0.125, true); }, "const real -0.125"},
        {[] { return TV(std::string("s")); }, "string \"s\""},
        {[] { return TV("literal", true); }, "const string \"literal\""},
        {[] { return TV(TV::VAR_BOOL); }, "bool 0"},
        {[] { return TV(TV::VAR_INT, true); }, "const integer 0"},
        {[] { return TV(TV::VAR_REAL); }, "real 0"},
        {[] { return TV(TV::VAR_STRING, true); }, "const string \"\""},
        {[] { return TV(TV::VAR_UNKNOWN); }, "ErrUnknownType"},
        {[] { return TV(TV::VAR_LAST); }, "ErrUnknownType"},
        {[] { return TV(TV::Type(-2)); }, "ErrUnknownType"},
    };
    // The maker is passed uncalled so that outcome runs it and can turn an exception from the
    // constructor into text.
    for (const auto &c : cases)
        EXPECT_EQ(outcome(c.make), c.expected);
}

// Copying drops the constant flag but keeps type and payload, and unary plus does the same. Code
// that needs a faithful duplicate, flag included, goes through same() in these tests.
TEST(TypedValueConstruction, CopiesAndUnaryPlusAreNeverConstant)
{
    const TV values[] = {TV(true, true), TV(Int(3), true), TV(2.5, true), TV("s", true), TV()};
    const char *const copies[] = {"bool 1", "integer 3", "real 2.5", "string \"s\"", "unknown"};
    for (size_t k = 0; k < sizeof values / sizeof values[0]; ++k) {
        EXPECT_EQ(text(TV(values[k])), copies[k]);
        EXPECT_EQ(text(+values[k]), copies[k]);
        // A plain copy would already have lost the flag, leaving nothing for the move to drop;
        // same() keeps it.
        TV moved = same(values[k]);
        EXPECT_EQ(text(TV(std::move(moved))), copies[k]) << "a move is a copy";
    }
}

TEST(TypedValueTypeName, NamesTheFourTypesAndRefusesEveryOtherCode)
{
    const struct {
        TV::Type t;
        const char *name;
    } cases[] = {
        {TV::VAR_BOOL, "\"bool\""},     {TV::VAR_INT, "\"integer\""},    {TV::VAR_REAL, "\"real\""},
        {TV::VAR_STRING, "\"string\""}, {TV::VAR_UNKNOWN, "ErrGeneric"}, {TV::VAR_LAST, "ErrGeneric"},
        {TV::Type(-7), "ErrGeneric"},
    };
    // The type code is added to the failure message because several rows expect the same
    // ErrGeneric.
    for (const auto &c : cases)
        EXPECT_EQ(outcome([&] { return std::string(TV::GetTypeName(c.t)); }), c.name) << c.t;
    EXPECT_EQ(outcome([] { return std::string(TV(2.5).GetTypeName()); }), "\"real\"");
    // The unknown type has no name, so asking for it throws. Code that builds a message from type
    // names has to avoid this call for unknown values.
    EXPECT_EQ(outcome([] { return std::string(TV().GetTypeName()); }), "ErrGeneric");
}

TEST(TypedValueWrongType, TwoTypeFormNamesSourceAndTargetAndCannotNameTheUnknownType)
{
    // The target type is passed first and the source second, the reverse of the order in the
    // message: VAR_INT, VAR_REAL reads as real into integer.
    EXPECT_EQ(outcome([]() -> TV { throw TV::ErrWrongType(KORVO_EXCEPT_SITE, TV::VAR_INT, TV::VAR_REAL); }),
              wrong("real", "integer"));
    EXPECT_EQ(outcome([]() -> TV { throw TV::ErrWrongType(KORVO_EXCEPT_SITE, TV::VAR_STRING, TV::VAR_BOOL); }),
              wrong("bool", "string"));
    EXPECT_EQ(outcome([]() -> TV { throw TV::ErrWrongType(KORVO_EXCEPT_ARGS()); }), "ErrWrongType");
    // Naming the unknown type fails while the exception is still being built, so ErrGeneric leaves
    // the throw expression in place of ErrWrongType, whichever of the two positions holds the
    // unknown type.
    EXPECT_EQ(outcome([]() -> TV { throw TV::ErrWrongType(KORVO_EXCEPT_SITE, TV::VAR_REAL, TV::VAR_UNKNOWN); }),
              "ErrGeneric");
    EXPECT_EQ(outcome([]() -> TV { throw TV::ErrWrongType(KORVO_EXCEPT_SITE, TV::VAR_UNKNOWN, TV::VAR_INT); }),
              "ErrGeneric");
}

// GetInt cuts towards zero and clamps to the integer range: -2.9 gives -2, 3e9 gives 2147483647,
// and NaN gives 0. GetBool is true for anything other than zero, so 0.5 and NaN count as true and
// -0.0 as false. Strings are not parsed, so "7" fails as a number, and numbers are not rendered by
// GetString. An unknown value fails in all four accessors.
TEST(TypedValueAccess, AccessorsFollowTheConversionTable)
{
    // Errors for reading a bool, an integer or a real as a string; the first argument of wrong()
    // is the source type.
    const std::string SB = wrong("bool", "string"), SI = wrong("integer", "string"), SR = wrong("real", "string");
    const struct {
        TV v;
        std::string getBool, getInt, getReal, getString;
    } cases[] = {
        {TV(true), "true", "1", "1", SB},
        {TV(false, true), "false", "0", "0", SB},
        {TV(Int(7)), "true", "7", "7", SI},
        {TV(Int(0)), "false", "0", "0", SI},
        {TV(IMIN), "true", "-2147483648", "-2147483648", SI},
        {TV(IMAX), "true", "2147483647", "2147483647", SI},
        {TV(2.9), "true", "2", "2.9", SR},
        {TV(-2.9), "true", "-2", "-2.9", SR},
        {TV(0.5), "true", "0", "0.5", SR},
        {TV(0.0), "false", "0", "0", SR},
        {TV(-0.0), "false", "0", "-0", SR},
        {TV(NaN), "true", "0", "nan", SR},
        {TV(2147483647.9), "true", "2147483647", "2147483647.9", SR},
        {TV(2147483648.0), "true", "2147483647", "2147483648", SR},
        {TV(-2147483648.9), "true", "-2147483648", "-2147483648.9", SR},
        {TV(3e9), "true", "2147483647", "3e+09", SR},
        {TV(-1e300), "true", "-2147483648", "-1e+300", SR},
        {TV(INF), "true", "2147483647", "inf", SR},
        {TV(-INF), "true", "-2147483648", "-inf", SR},
        {TV("7"), wrong("string", "bool"), wrong("string", "integer"), wrong("string", "real"), "\"7\""},
        {TV("", true), wrong("string", "bool"), wrong("string", "integer"), wrong("string", "real"), "\"\""},
        {TV(), U, U, U, U},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(text(c.v));
        EXPECT_EQ(outcome([&] { return c.v.GetBool(); }), c.getBool);
        EXPECT_EQ(outcome([&] { return c.v.GetInt(); }), c.getInt);
        EXPECT_EQ(outcome([&] { return c.v.GetReal(); }), c.getReal);
        // The return type is spelled out because a lambda would otherwise deduce a plain string
        // and return a copy.
        EXPECT_EQ(outcome([&]() -> const std::string & { return c.v.GetString(); }), c.getString);
    }
}

/* The starting values of the setter, assignment and cast tables. */
const TV::Type TYPES[] = {TV::VAR_BOOL, TV::VAR_INT, TV::VAR_REAL, TV::VAR_STRING, TV::VAR_UNKNOWN};

// Gives a recognisable old value for each type. -9, -9.5 and "old" don't occur among the expected
// results of the setter table, so an unchanged target can't pass for a converted one.
TV start_of(TV::Type t)
{
    switch (t) {
    case TV::VAR_BOOL:
        return TV(false);
    case TV::VAR_INT:
        return TV(Int(-9));
    case TV::VAR_REAL:
        return TV(-9.5);
    case TV::VAR_STRING:
        return TV("old");
    default:
        return TV();
    }
}

/* A setter call, named by its argument expression. */
#define SETTER(arg) #arg, [](TV & t) -> TV & { return t.Set(arg); }

// Numbers convert between bool, integer and real with the same cutting and clamping as the
// accessors: 1e300 set on an integer gives 2147483647. Strings and numbers don't mix in either
// direction. An unknown value refuses all setters, although it accepts an assignment, because a
// setter has no type to convert into.
TEST(TypedValueSet, SettersConvertIntoTheCurrentTypeWhichNeverChanges)
{
    const std::string SB = wrong("bool", "string"), SI = wrong("integer", "string"), SR = wrong("real", "string");
    const std::string BS = wrong("string", "bool"), IS = wrong("string", "integer"), RS = wrong("string", "real");
    const struct {
        // SETTER fills this field and the next from one expression: the source text of the
        // argument, used in the trace, and a function that makes the call.
        const char *arg;
        TV &(*set)(TV &);
        std::string asBool, asInt, asReal, asString, asUnknown;
    } cases[] = {
        {SETTER(true), "bool 1", "integer 1", "real 1", SB, U},
        {SETTER(false), "bool 0", "integer 0", "real 0", SB, U},
        {SETTER(Int(7)), "bool 1", "integer 7", "real 7", SI, U},
        {SETTER(Int(0)), "bool 0", "integer 0", "real 0", SI, U},
        {SETTER(Int(-1)), "bool 1", "integer -1", "real -1", SI, U},
        {SETTER(IMIN), "bool 1", "integer -2147483648", "real -2147483648", SI, U},
        {SETTER(2.7), "bool 1", "integer 2", "real 2.7", SR, U},
        {SETTER(-2.7), "bool 1", "integer -2", "real -2.7", SR, U},
        {SETTER(0.25), "bool 1", "integer 0", "real 0.25", SR, U},
        {SETTER(0.0), "bool 0", "integer 0", "real 0", SR, U},
        {SETTER(NaN), "bool 1", "integer 0", "real nan", SR, U},
        {SETTER(1e300), "bool 1", "integer 2147483647", "real 1e+300", SR, U},
        {SETTER(-INF), "bool 1", "integer -2147483648", "real -inf", SR, U},
        {SETTER(std::string("s")), BS, IS, RS, "string \"s\"", U},
        {SETTER("lit"), BS, IS, RS, "string \"lit\"", U},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("Set(") + c.arg + ")");
        // The columns stand in the order of TYPES, so index k picks both the starting type and its
        // expected result.
        const std::string *expected[] = {&c.asBool, &c.asInt, &c.asReal, &c.asString, &c.asUnknown};
        for (int k = 0; k < 5; ++k) {
            const TV start = start_of(TYPES[k]);
            // A fresh copy for each column, while start stays untouched for the comparison after a
            // failure.
            TV v = start;
            std::string got = outcome([&]() -> TV & { return c.set(v); });
            EXPECT_EQ(got, *expected[k]) << "on " << text(start);
            // The error outcomes checked here begin with Err, which tells a failure from a printed
            // value such as "integer 2".
            if (got.compare(0, 3, "Err") == 0) {
                EXPECT_EQ(text(v), text(start)) << "a failed setter leaves the value alone";
            }
        }
    }
}

TEST(TypedValueAssign, AssignmentAdoptsANumericSourceTypeAndRendersIntoAString)
{
    const struct {
        TV target, source;
        std::string expected;
    } cases[] = {
        {TV(Int(1)), TV(2.5), "real 2.5"},
        {TV(Int(1)), TV(true), "bool 1"},
        {TV(1.5), TV(Int(4)), "integer 4"},
        {TV(false), TV(Int(7)), "integer 7"},
        {TV(Int(1)), TV(Int(5), true), "integer 5"},
        {TV(), TV(Int(3), true), "integer 3"},
        {TV(), TV(NaN), "real nan"},
        {TV(), TV("t"), "string \"t\""},
        {TV(), TV(), "unknown"},
        {TV("old"), TV("new", true), "string \"new\""},
        {TV("old"), TV(1.5), "string \"1.500000e+00\""},
        {TV("old"), TV(-1e300), "string \"-1.000000e+300\""},
        {TV("old"), TV(Int(-42)), "string \"-42\""},
        {TV("old"), TV(IMIN), "string \"-2147483648\""},
        {TV("old"), TV(true), "string \"1\""},
        {TV("old"), TV(), U},
        {TV(Int(1)), TV("s"), wrong("string", "integer")},
        {TV(true), TV("s"), wrong("string", "bool")},
        {TV(2.0), TV("s"), wrong("string", "real")},
        {TV(2.0), TV(), "ErrGeneric"},
        {TV(Int(1), true), TV(Int(2)), CV},
        {TV("old", true), TV("new"), CV},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(text(c.target) + " = " + text(c.source));
        // same() keeps the constant flag, which the last two rows depend on; an ordinary copy
        // would make their targets assignable.
        TV v = same(c.target);
        std::string got = outcome([&]() -> TV & { return v = c.source; });
        EXPECT_EQ(got, c.expected);
        if (got.compare(0, 3, "Err") == 0) {
            EXPECT_EQ(text(v), text(c.target)) << "a failed assignment leaves the value alone";
        }
        /* Assigning a temporary follows the same rules. */
        TV w = same(c.target), src = same(c.source);
        // The source is a duplicate because the row itself must stay intact, and the result must
        // match that of the copy above.
        EXPECT_EQ(outcome([&]() -> TV & { return w = std::move(src); }), c.expected) << "assigned by move";
        // The outcome of the copy serves as the condition here too, since both forms are held to
        // the same expected text. On failure neither side may have been altered, so a move must
        // not empty its source before the checks have passed.
        if (got.compare(0, 3, "Err") == 0) {
            EXPECT_EQ(text(w), text(c.target));
            EXPECT_EQ(text(src), text(c.source)) << "a failed move leaves the source alone";
        }
    }
}

TEST(TypedValueAssign, ErrorsNameTheAssignmentAsTheirSiteAlsoForATemporary)
{
    for (bool temporary : {false, true}) {
        SCOPED_TRACE(temporary ? "temporary source" : "named source");
        // A string assigned to an integer is a pair that has to fail, so both passes reach the
        // handler.
        TV target(Int(1)), source("s");
        try {
            if (temporary)
                target = TV("s");
            else
                target = source;
            // Reached just when the assignment didn't throw; without it a missing error would pass
            // unnoticed.
            ADD_FAILURE() << "no error";
        } catch (const TypedValue::ErrWrongType &e) {
            // The message names the copy assignment even when the source is a temporary, so both
            // kinds of source report one and the same site.
            EXPECT_NE(std::string(e.what()).find("TypedValue::operator=(const TypedValue&)"), std::string::npos)
                << e.what();
        }
    }
}

TEST(TypedValueAssign, SelfAssignmentKeepsTheValue)
{
    TV s("text");
    // The reference names the same object, so the assignment reads and writes one payload. For the
    // string this means that the old text must not be released before it has been read.
    TV &rs = s;
    s = rs;
    EXPECT_EQ(text(s), "string \"text\"");
    TV r(2.5);
    TV &rr = r;
    r = rr;
    EXPECT_EQ(text(r), "real 2.5");
}

// Which line a cast is expected to write: none, the warning that the value may change, or the
// error that it does change.
enum Diag { QUIET, WARNS, FAILS };

/* The line Cast writes for a conversion from v into the type named to. */
std::string cast_line(Diag d, const TV &v, const char *to)
{
    // Stays empty for QUIET. The type name of the source is requested only in the other two cases,
    // so rows with an unknown source, all of them QUIET, don't run into the error that GetTypeName
    // throws.
    std::ostringstream line;
    if (d == WARNS)
        line << "Warning: implicit cast from " << v.GetTypeName() << " to " << to << " may alter its value at line "
             << korvo_get_line_data() << "\n";
    else if (d == FAILS)
        line << " Error: implicit cast of " << v << " from " << v.GetTypeName() << " to " << to
             << " alters its value\n";
    return line.str();
}

// The warning depends on the pair of types, not on the value: real to integer, real to bool and
// integer to bool warn even when nothing is lost, as with 3.0 to 3. Strict mode turns a real loss
// into an error, so 2.5 to integer fails while 3.0 passes with a warning. Bool to integer and
// conversions into a real or a string are silent. The constant flag of the source is taken over.
TEST(TypedValueCast, ConvertsIntoTheCurrentTypeWithItsWarningAndErrorLines)
{
    const bool LAX = false, STRICT = true;
    const struct {
        TV target, source;
        // Selects what happens when the conversion would alter the value: an error if true, a
        // warning and the altered value if false.
        bool strict;
        std::string expected;
        Diag diag;
    } cases[] = {
        /* into an integer */
        {TV(Int(0)), TV(2.5), LAX, "integer 2", WARNS},
        {TV(Int(0)), TV(2.5), STRICT, "ErrGeneric", FAILS},
        {TV(Int(0)), TV(3.0), STRICT, "integer 3", WARNS},
        {TV(Int(0)), TV(-2.5), LAX, "integer -2", WARNS},
        {TV(Int(0)), TV(NaN), LAX, "integer 0", WARNS},
        {TV(Int(0)), TV(NaN), STRICT, "ErrGeneric", FAILS},
        {TV(Int(0)), TV(3e9), LAX, "integer 2147483647", WARNS},
        {TV(Int(0)), TV(3e9), STRICT, "ErrGeneric", FAILS},
        {TV(Int(0)), TV(-INF), STRICT, "ErrGeneric", FAILS},
        {TV(Int(0)), TV(-2147483648.0), STRICT, "integer -2147483648", WARNS},
        {TV(Int(0)), TV(Int(7)), STRICT, "integer 7", QUIET},
        {TV(Int(0)), TV(true), STRICT, "integer 1", QUIET},
        {TV(Int(0)), TV(2.0, true), LAX, "const integer 2", WARNS},
        {TV(Int(0)), TV("7"), LAX, wrong("string", "integer"), QUIET},
        {TV(Int(0)), TV(), LAX, "ErrGeneric", QUIET},
        /* into a bool */
        {TV(false), TV(Int(1)), LAX, "bool 1", WARNS},
        {TV(false), TV(Int(1)), STRICT, "bool 1", WARNS},
        {TV(true), TV(Int(0)), STRICT, "bool 0", WARNS},
        {TV(false), TV(Int(2)), LAX, "bool 1", WARNS},
        {TV(false), TV(Int(2)), STRICT, "ErrGeneric", FAILS},
        {TV(false), TV(1.0), STRICT, "bool 1", WARNS},
        {TV(false), TV(0.5), STRICT, "ErrGeneric", FAILS},
        {TV(false), TV(NaN), LAX, "bool 1", WARNS},
        {TV(false), TV(NaN), STRICT, "ErrGeneric", FAILS},
        {TV(false), TV(true, true), STRICT, "const bool 1", QUIET},
        {TV(false), TV("1"), LAX, wrong("string", "bool"), QUIET},
        {TV(false), TV(), LAX, "ErrGeneric", QUIET},
        /* into a real */
        {TV(0.5), TV(Int(7)), STRICT, "real 7", QUIET},
        {TV(0.5), TV(true), STRICT, "real 1", QUIET},
        {TV(0.5), TV(NaN), STRICT, "real nan", QUIET},
        {TV(0.5), TV(Int(5), true), LAX, "const real 5", QUIET},
        {TV(0.5), TV("1"), LAX, wrong("string", "real"), QUIET},
        {TV(0.5), TV(), LAX, "ErrGeneric", QUIET},
        /* into a string */
        {TV("old"), TV(2.5), STRICT, "string \"2.500000e+00\"", QUIET},
        {TV("old"), TV(Int(-3)), STRICT, "string \"-3\"", QUIET},
        {TV("old"), TV(false), STRICT, "string \"0\"", QUIET},
        {TV("old"), TV("new", true), STRICT, "const string \"new\"", QUIET},
        {TV("old"), TV(), LAX, U, QUIET},
        /* into nothing, or into a constant */
        {TV(), TV(Int(1)), LAX, U, QUIET},
        {TV(Int(0), true), TV(Int(1)), LAX, CV, QUIET},
        {TV(Int(0), true), TV(2.5), STRICT, CV, QUIET},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(text(c.target) + (c.strict ? " strict cast from " : " cast from ") + text(c.source));
        // Keeps the constant flag of the target, so the last rows meet a constant. They expect no
        // line at all, even for a strict cast of 2.5, which means the constant check comes before
        // the diagnostics.
        TV v = same(c.target);
        il::Capture cap;
        std::string got = outcome([&]() -> TV & { return v.Cast(c.source, c.strict); });
        EXPECT_EQ(got, c.expected);
        // An unknown target has no type name and asking for one would throw, so an empty text
        // stands in. The row concerned is QUIET and doesn't use it.
        EXPECT_EQ(cap.err(),
                  cast_line(c.diag, c.source, c.target.GetType() == TV::VAR_UNKNOWN ? "" : c.target.GetTypeName()));
        EXPECT_EQ(cap.out(), "");
        if (got.compare(0, 3, "Err") == 0) {
            EXPECT_EQ(text(v), text(c.target)) << "a failed cast leaves the value alone";
        }
    }
}

TEST(TypedValueCast, LinesReadExactlyAndAreSilencedByFSilentTwo)
{
    // Taken before the casts so that the expected warning ends in the same line data that Cast
    // will report; no ParserAt is alive in this test.
    std::ostringstream where;
    where << korvo_get_line_data();
    {
        il::Capture cap;
        TV v(Int(0));
        // The strict cast comes first and writes the error alone. It leaves v unchanged, and the
        // lax cast of the same value then adds just the warning.
        EXPECT_THROW(v.Cast(TV(2.5), true), ErrGeneric);
        v.Cast(TV(2.5));
        EXPECT_EQ(cap.err(), " Error: implicit cast of 2.5 from real to integer alters its value\n"
                             "Warning: implicit cast from real to integer may alter its value at line " +
                                 where.str() + "\n");
    }
    {
        il::Capture cap;
        // Error lines still appear at level 1.
        fSilent = 1;
        TV v(false);
        EXPECT_THROW(v.Cast(TV(Int(2)), true), ErrGeneric);
        EXPECT_EQ(cap.err(), " Error: implicit cast of 2 from integer to bool alters its value\n");
    }
    {
        il::Capture cap;
        // Level 2 removes the text but not the effect: the strict cast still throws, and the lax
        // one still stores 2.
        fSilent = 2;
        TV v(Int(0));
        EXPECT_THROW(v.Cast(TV(2.5), true), ErrGeneric);
        v.Cast(TV(2.5));
        EXPECT_EQ(v.GetInt(), 2);
        EXPECT_EQ(cap.err(), "");
    }
}

/* A parser reading a known line of a known file. */
class ParserAt : public HighParser {
public:
    // Reports a fixed position, whatever the text holds. The directory and the file may be null,
    // which the printed line data then leaves out. The text is passed to the base class as its
    // input and should outlive the parser.
    ParserAt(il::Text &text, unsigned int line, const char *file, const char *dir)
        : HighParser(il::parser(), text.in()), where{file, dir, line}
    {}
    ErrOut GetLineData() const override { return where; }

private:
    ErrOut where; /* the line data it reports */
};

// Casts integer 1 into a bool, which loses nothing but still warns, so the returned text is the
// warning with whatever position is current at the time of the call.
std::string cast_warning()
{
    il::Capture cap;
    TV v(false);
    v.Cast(TV(Int(1)));
    return cap.err();
}

// Cast takes its position from the parser created last and still alive. Destroying that parser
// brings the enclosing one back, so the nesting of the blocks decides which line is expected.
TEST(TypedValueCast, TheWarningNamesTheLineOfTheInnermostActiveParser)
{
    const std::string head = "Warning: implicit cast from integer to bool may alter its value at line ";
    il::Text text("");
    {
        ParserAt outer(text, 12, "model.kv", "C:\\runs");
        EXPECT_EQ(cast_warning(), head + "12, file <C:\\runs\\model.kv>\n");
        {
            ParserAt inner(text, 3, "part.kv", nullptr);
            EXPECT_EQ(cast_warning(), head + "3, file <part.kv>\n");
        }
        EXPECT_EQ(cast_warning(), head + "12, file <C:\\runs\\model.kv>\n");
        // Without a file, only the line number is printed.
        ParserAt bare(text, 5, nullptr, nullptr);
        EXPECT_EQ(cast_warning(), head + "5\n");
    }
    // All the parsers of this test are gone here, so the expected ending is whatever the line data
    // prints without them.
    std::ostringstream none;
    none << korvo_get_line_data();
    EXPECT_EQ(cast_warning(), head + none.str() + "\n");
}

// The refusal has to come from the constant flag, not from the types. On the string "s", calls
// such as Set(true) would fail for a non-constant value too, but with a wrong-type error;
// expecting the constant error for them shows that the flag is checked first.
TEST(TypedValueConst, EveryModifierOfAConstantValueFailsAndLeavesItAlone)
{
    const struct {
        const char *what;
        TV &(*modify)(TV &);
    } cases[] = {
        {"SetType", [](TV &v) -> TV & { return v.SetType(TV::VAR_REAL); }},
        {"SetConst(false)", [](TV &v) -> TV & { return v.SetConst(false); }},
        {"Set(bool)", [](TV &v) -> TV & { return v.Set(true); }},
        {"Set(Int)", [](TV &v) -> TV & { return v.Set(Int(4)); }},
        {"Set(Real)", [](TV &v) -> TV & { return v.Set(4.5); }},
        {"Set(string)", [](TV &v) -> TV & { return v.Set(std::string("s")); }},
        {"=", [](TV &v) -> TV & { return v = TV(Int(4)); }},
        {"Cast", [](TV &v) -> TV & { return v.Cast(TV(Int(4))); }},
        {"+=", [](TV &v) -> TV & { return v += TV(Int(1)); }},
        {"-=", [](TV &v) -> TV & { return v -= TV(Int(1)); }},
        {"*=", [](TV &v) -> TV & { return v *= TV(Int(2)); }},
        {"/=", [](TV &v) -> TV & { return v /= TV(Int(2)); }},
        {"%=", [](TV &v) -> TV & { return v %= TV(Int(2)); }},
    };
    for (const auto &c : cases) {
        // Bound by reference because a copy would lose the constant flag, and nothing would then
        // be refused. For the same reason v is made with same().
        for (const TV &start : {TV(Int(3), true), TV("s", true)}) {
            TV v = same(start);
            EXPECT_EQ(outcome([&]() -> TV & { return c.modify(v); }), CV) << c.what << " on " << text(start);
            EXPECT_EQ(text(v), text(start)) << c.what;
        }
    }
}

// The first four checks run in sequence on one value, so each relies on the state the previous one
// left.
TEST(TypedValueConst, TheFlagIsClearedOnlyByForceAndSetByConstructorsSetTypeSetConstAndCast)
{
    TV v(Int(3), true);
    EXPECT_EQ(outcome([&]() -> TV & { return v.SetConst(true); }), "const integer 3") << "setting it again is fine";
    // The second argument forces the change; without it, clearing the flag of a constant value is
    // an error.
    EXPECT_EQ(outcome([&]() -> TV & { return v.SetConst(false, true); }), "integer 3");
    EXPECT_EQ(outcome([&]() -> TV & { return v.SetConst(true); }), "const integer 3");

    TV w(Int(3));
    // The 3 is not rendered as text: after the change of type the value shows the string payload,
    // which is still empty. To convert a value, use Cast or assignment.
    EXPECT_EQ(outcome([&]() -> TV & { return w.SetType(TV::VAR_STRING, true); }), "const string \"\"")
        << "SetType changes the type code and the flag only";
    TV x(2.5);
    // SetType returns the value itself, so calls can be chained. Called without its second
    // argument it leaves the value non-constant, and the Set that follows succeeds.
    EXPECT_EQ(outcome([&]() -> TV & { return x.SetType(TV::VAR_REAL).Set(1.25); }), "real 1.25");
    TV y(Int(1));
    // The flag of the source stays behind, in contrast to Cast, which would have made y constant.
    EXPECT_EQ(outcome([&]() -> TV & { return y = TV(Int(2), true); }), "integer 2")
        << "assignment never makes a value constant";
}

} // namespace
