/*
** test_value_ops.cpp: TypedValue's operators (result types, 32-bit
** wrap-around, string concatenation, short-circuit evaluation, IEEE
** comparisons) and its printed form.
*/
#include <gtest/gtest.h>

#include <iomanip>
#include <limits>
#include <sstream>
#include <string>

#include "test_value_support.h"

namespace {

// Runs typed values through operators and stream output, row by row, and compares what comes out
// with a short text. The helpers binary(), compound(), logical() and printed() turn a row's
// operator symbol into a real operator call; outcome() runs that call inside a lambda and writes
// down either its result or the error it threw. Value and error rows can therefore share one table
// and one comparison. The tests share no mutable state, so their order does not matter.
typedef TypedValue TV;
using namespace tv;

// A symbol other than the first four falls through to %, so a mistyped row would silently test the
// remainder.
TV binary(const TV &a, char op, const TV &b)
{
    switch (op) {
    case '+':
        return a + b;
    case '-':
        return a - b;
    case '*':
        return a * b;
    case '/':
        return a / b;
    default:
        return a % b;
    }
}

// The expected text is in the notation of outcome(): type and payload for a value, class and
// detail for an error.
struct OpCase {
    TV a;
    char op;
    TV b;
    std::string expected;
};

TEST(TypedValueArithmetic, IntegralOperandsGiveIntegersAndAnyRealGivesAReal)
{
    // Integer division truncates toward zero and the remainder takes the sign of the left operand:
    // -7 / 2 is -3 and -7 % 2 is -1, which add back up to -7. With a real operand, a zero divisor
    // gives inf or nan instead of an error. The two kinds of type error read differently: % names
    // the right type as source and the left as target, while the other operators name the string
    // as source and "real" as target, whichever side it stands on.
    const OpCase cases[] = {
        {TV(Int(2)), '+', TV(Int(3)), "integer 5"},
        {TV(true), '+', TV(true), "integer 2"},
        {TV(true, true), '+', TV(Int(3), true), "integer 4"},
        {TV(Int(2)), '+', TV(0.5), "real 2.5"},
        {TV(0.5), '+', TV(false), "real 0.5"},
        {TV(Int(2)), '-', TV(0.5), "real 1.5"},
        {TV(false), '-', TV(true), "integer -1"},
        {TV(Int(3)), '*', TV(0.5), "real 1.5"},
        {TV(true), '*', TV(Int(-4)), "integer -4"},
        {TV(Int(7)), '/', TV(Int(2)), "integer 3"},
        {TV(Int(-7)), '/', TV(Int(2)), "integer -3"},
        {TV(7.0), '/', TV(Int(2)), "real 3.5"},
        {TV(true), '/', TV(Int(2)), "integer 0"},
        {TV(1.0), '/', TV(Int(0)), "real inf"},
        {TV(Int(-1)), '/', TV(0.0), "real -inf"},
        {TV(0.0), '/', TV(0.0), "real nan"},
        {TV(Int(7)), '%', TV(Int(2)), "integer 1"},
        {TV(Int(-7)), '%', TV(Int(2)), "integer -1"},
        {TV(Int(7)), '%', TV(Int(-2)), "integer 1"},
        {TV(true), '%', TV(Int(2)), "integer 1"},
        {TV(Int(5)), '%', TV(2.0), wrong("real", "integer")},
        {TV(5.0), '%', TV(Int(2)), wrong("integer", "real")},
        {TV("a"), '%', TV(Int(2)), wrong("integer", "string")},
        {TV(), '%', TV(Int(2)), "ErrGeneric"},
        {TV(Int(5)), '-', TV("a"), wrong("string", "real")},
        {TV("a"), '*', TV(Int(2)), wrong("string", "real")},
        {TV(), '-', TV(Int(2)), U},
        {TV(Int(2)), '/', TV(), U},
    };
    // The operator must run inside the lambda: evaluated as a plain argument, it would throw
    // before outcome() had entered its try block, and the row's error would end the whole test.
    for (const OpCase &c : cases)
        EXPECT_EQ(outcome([&] { return binary(c.a, c.op, c.b); }), c.expected)
            << text(c.a) << " " << c.op << " " << text(c.b);
}

TEST(TypedValueArithmetic, IntegerResultsWrapInThirtyTwoBitsWithoutTrapping)
{
    // Expected values are the exact result reduced modulo 2^32 into the signed range. For example,
    // -46341 * 46341 is -2147488281, and adding 4294967296 gives 2147479015. The IMIN rows with -1
    // matter for both / and %: the quotient 2147483648 does not fit, and the built-in operators
    // are undefined there and trap on some processors.
    const OpCase cases[] = {
        {TV(IMAX), '+', TV(Int(1)), "integer -2147483648"},
        {TV(IMIN), '+', TV(Int(-1)), "integer 2147483647"},
        {TV(IMAX), '+', TV(true), "integer -2147483648"},
        {TV(IMIN), '-', TV(Int(1)), "integer 2147483647"},
        {TV(Int(0)), '-', TV(IMIN), "integer -2147483648"},
        {TV(IMAX), '*', TV(Int(2)), "integer -2"},
        {TV(Int(65536)), '*', TV(Int(65536)), "integer 0"},
        {TV(IMIN), '*', TV(Int(-1)), "integer -2147483648"},
        {TV(Int(-46341)), '*', TV(Int(46341)), "integer 2147479015"},
        {TV(IMIN), '/', TV(Int(-1)), "integer -2147483648"},
        {TV(IMIN), '/', TV(Int(1)), "integer -2147483648"},
        {TV(IMAX), '/', TV(Int(-1)), "integer -2147483647"},
        {TV(IMIN), '%', TV(Int(-1)), "integer 0"},
        {TV(IMIN), '%', TV(Int(3)), "integer -2"},
        {TV(Int(5)), '%', TV(Int(-1)), "integer 0"},
    };
    for (const OpCase &c : cases)
        EXPECT_EQ(outcome([&] { return binary(c.a, c.op, c.b); }), c.expected)
            << text(c.a) << " " << c.op << " " << text(c.b);
}

TEST(TypedValueArithmetic, AStringPlusAnythingTypedConcatenatesItsRendering)
{
    const OpCase cases[] = {
        {TV("a"), '+', TV(Int(5)), "string \"a5\""},
        {TV("a"), '+', TV(IMIN), "string \"a-2147483648\""},
        {TV("a"), '+', TV(true), "string \"a1\""},
        {TV("a"), '+', TV(1.5), "string \"a1.500000e+00\""},
        {TV("a"), '+', TV(-1e-300), "string \"a-1.000000e-300\""},
        {TV("a", true), '+', TV("b", true), "string \"ab\""},
        {TV(""), '+', TV(""), "string \"\""},
        {TV("a"), '+', TV(), "ErrGeneric"},
        {TV(Int(5)), '+', TV("a"), wrong("string", "real")},
        {TV(), '+', TV("a"), U},
    };
    for (const OpCase &c : cases)
        EXPECT_EQ(outcome([&] { return binary(c.a, c.op, c.b); }), c.expected) << text(c.a) << " + " << text(c.b);
}

// Returns the reference the operator itself gives, so the caller sees that object and not a copy.
TV &compound(TV &a, char op, const TV &b)
{
    switch (op) {
    case '+':
        return a += b;
    case '-':
        return a -= b;
    case '*':
        return a *= b;
    case '/':
        return a /= b;
    default:
        return a %= b;
    }
}

TEST(TypedValueCompound, IntegralResultsKeepTheLeftTypeElseItBecomesAReal)
{
    // A bool on the left stays a bool when the right side is integral, and the result collapses to
    // 0 or 1: false += 2 stores 1, and true += -1 stores 0. The exception is %=, which turns a
    // bool into an integer, so true %= 2 is "integer 1".
    const OpCase cases[] = {
        {TV(false), '+', TV(Int(2)), "bool 1"},
        {TV(true), '+', TV(Int(-1)), "bool 0"},
        {TV(Int(2)), '+', TV(0.5), "real 2.5"},
        {TV(true), '+', TV(0.5), "real 1.5"},
        {TV(IMAX), '+', TV(Int(1)), "integer -2147483648"},
        {TV("a"), '+', TV(Int(5)), "string \"a5\""},
        {TV("a"), '+', TV(false), "string \"a0\""},
        {TV("a"), '+', TV(0.25), "string \"a2.500000e-01\""},
        {TV("a"), '+', TV("b"), "string \"ab\""},
        {TV("a"), '+', TV(), "ErrGeneric"},
        {TV(Int(2)), '+', TV("b"), wrong("string", "real")},
        {TV(), '+', TV(Int(1)), U},
        {TV(Int(5)), '-', TV(Int(7)), "integer -2"},
        {TV(true), '-', TV(true), "bool 0"},
        {TV(Int(5)), '-', TV(0.5), "real 4.5"},
        {TV(IMIN), '-', TV(Int(1)), "integer 2147483647"},
        {TV("a"), '-', TV(Int(1)), wrong("string", "real")},
        {TV(true), '*', TV(Int(5)), "bool 1"},
        {TV(Int(3)), '*', TV(0.5), "real 1.5"},
        {TV(IMAX), '*', TV(IMAX), "integer 1"},
        {TV(Int(7)), '/', TV(Int(2)), "integer 3"},
        {TV(Int(7)), '/', TV(2.0), "real 3.5"},
        {TV(IMIN), '/', TV(Int(-1)), "integer -2147483648"},
        {TV(true), '/', TV(Int(2)), "bool 0"},
        {TV(true), '%', TV(Int(2)), "integer 1"},
        {TV(false), '%', TV(Int(2)), "integer 0"},
        {TV(Int(-7)), '%', TV(Int(2)), "integer -1"},
        {TV(IMIN), '%', TV(Int(-1)), "integer 0"},
        {TV(Int(5)), '%', TV(2.0), wrong("real", "integer")},
        {TV(2.5), '%', TV(Int(2)), wrong("integer", "real")},
    };
    for (const OpCase &c : cases) {
        SCOPED_TRACE(text(c.a) + " " + c.op + "= " + text(c.b));
        // The operators change their left side, so they work on a copy; the row stays intact for
        // the comparison after a failure.
        TV a = c.a;
        // Without the explicit return type the lambda would return by value, and outcome() would
        // describe a copy of the operator's result.
        std::string got = outcome([&]() -> TV & { return compound(a, c.op, c.b); });
        EXPECT_EQ(got, c.expected);
        // Error outcomes start with "Err" and value outcomes with a type name, so the prefix tells
        // them apart.
        if (got.compare(0, 3, "Err") == 0) {
            EXPECT_EQ(text(a), text(c.a)) << "a failed operator leaves the value alone";
        }
    }
}

// The symbol is taken as std::string so that == compares characters; with const char * it would
// compare addresses. Anything unmatched is treated as !=.
bool logical(const TV &a, const std::string &op, const TV &b)
{
    if (op == "&&")
        return a && b;
    if (op == "||")
        return a || b;
    if (op == ">")
        return a > b;
    if (op == ">=")
        return a >= b;
    if (op == "==")
        return a == b;
    if (op == "<=")
        return a <= b;
    if (op == "<")
        return a < b;
    return a != b;
}

TEST(TypedValueLogical, OperandsCompareAsRealsAndTheRightOneIsReadOnlyWhenNeeded)
{
    // When the left side settles && or ||, a string or untyped right side causes no error: 0 &&
    // "s" is false, but 1 && "s" fails. NaN counts as true because it differs from zero. The NaN
    // rows also rule out writing >= as the negation of <, since both must be false. IMAX > IMAX -
    // 1 needs reals that keep all 31 bits; in single precision both sides would round to
    // 2147483648.
    const struct {
        TV a;
        const char *op;
        TV b;
        std::string expected;
    } cases[] = {
        {TV(Int(1)), "&&", TV(2.5), "true"},
        {TV(Int(0)), "&&", TV(true), "false"},
        {TV(NaN), "&&", TV(Int(1)), "true"},
        {TV(0.5), "&&", TV(0.0), "false"},
        {TV(Int(0)), "&&", TV("s"), "false"},
        {TV(false), "&&", TV(), "false"},
        {TV(Int(1)), "&&", TV("s"), wrong("string", "real")},
        {TV("s"), "&&", TV(Int(1)), wrong("string", "real")},
        {TV(Int(1)), "||", TV("s"), "true"},
        {TV(NaN), "||", TV(), "true"},
        {TV(Int(0)), "||", TV(0.0), "false"},
        {TV(false), "||", TV(NaN), "true"},
        {TV(Int(0)), "||", TV("s"), wrong("string", "real")},
        {TV(Int(0)), "||", TV(), U},
        {TV(Int(2)), "<", TV(2.5), "true"},
        {TV(Int(3)), "==", TV(3.0), "true"},
        {TV(true), "==", TV(Int(1)), "true"},
        {TV(IMAX), ">", TV(IMAX - 1), "true"},
        {TV(IMIN), "<=", TV(IMIN), "true"},
        {TV(-0.0), "==", TV(Int(0)), "true"},
        {TV(2.5), ">=", TV(Int(3)), "false"},
        {TV(2.5), "!=", TV(2.5), "false"},
        {TV(NaN), "==", TV(NaN), "false"},
        {TV(NaN), "!=", TV(NaN), "true"},
        {TV(NaN), "<", TV(INF), "false"},
        {TV(NaN), ">=", TV(-INF), "false"},
        {TV(Int(1)), "<=", TV(NaN), "false"},
        {TV(Int(1)), "!=", TV(NaN), "true"},
        {TV("a"), "==", TV("a"), wrong("string", "real")},
        {TV(), "<", TV(Int(1)), U},
    };
    for (const auto &c : cases)
        EXPECT_EQ(outcome([&] { return logical(c.a, c.op, c.b); }), c.expected)
            << text(c.a) << " " << c.op << " " << text(c.b);
}

TEST(TypedValueUnary, NotNegateAndPlusFollowTheOperandType)
{
    // The ! column expects "true" rather than "bool 1", so ! must yield a plain bool, whereas
    // minus yields a typed value. Strings are accepted by !, which is true for the empty one, but
    // refused by minus with an error that has no detail text. Negating a bool gives an integer,
    // IMIN wraps onto itself, and results from constant operands are not constant.
    const struct {
        TV a;
        std::string negated, minus;
    } cases[] = {
        {TV(""), "true", "ErrWrongType"},
        {TV("a", true), "false", "ErrWrongType"},
        {TV(Int(0)), "true", "integer 0"},
        {TV(Int(3), true), "false", "integer -3"},
        {TV(true), "false", "integer -1"},
        {TV(false), "true", "integer 0"},
        {TV(IMIN), "false", "integer -2147483648"},
        {TV(IMAX), "false", "integer -2147483647"},
        {TV(2.5, true), "false", "real -2.5"},
        {TV(0.0), "true", "real -0"},
        {TV(NaN), "false", "real nan"},
        {TV(), U, U},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(text(c.a));
        EXPECT_EQ(outcome([&] { return !c.a; }), c.negated);
        EXPECT_EQ(outcome([&] { return -c.a; }), c.minus);
    }
}

// Uses a fresh stream for each value, so the default formatting applies.
std::string printed(const TV &v)
{
    std::ostringstream out;
    out << v;
    return out.str();
}

TEST(TypedValuePrint, RealsAlwaysShowAPointAndStringsTheirQuotes)
{
    // Reals get six significant digits, and a point is added at the very end if the text has none,
    // even after an exponent or inf: 1e20 gives "1e+20.", while 1.23457e+06 already has one.
    // Quotes and newlines inside strings are printed as they are, without escapes.
    const struct {
        TV v;
        std::string text;
    } cases[] = {
        {TV(3.0), "3."},
        {TV(1e20), "1e+20."},
        {TV(100000.0), "100000."},
        {TV(1234567.0), "1.23457e+06"},
        {TV(0.5), "0.5"},
        {TV(-2.0, true), "-2."},
        {TV(3.14159265), "3.14159"},
        {TV(1e-5), "1e-05."},
        {TV(-0.0), "-0."},
        {TV(INF), "inf."},
        {TV(Int(-7)), "-7"},
        {TV(IMIN), "-2147483648"},
        {TV(true), "1"},
        {TV(false), "0"},
        {TV("abc"), "\"abc\""},
        {TV("say \"hi\"\n"), "\"say \"hi\"\n\""},
        {TV(""), "\"\""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(printed(c.v), c.text) << text(c.v);
    // Kept out of the table because the loop calls printed() directly, and this error would escape
    // from it.
    EXPECT_EQ(outcome([] { return printed(TV()); }), U);
}

TEST(TypedValuePrint, TheTargetStreamsFormattingFlagsDoNotChangeIt)
{
    std::ostringstream out;
    // These settings persist across insertions, so they are in force for all five values. A plain
    // 3.0 would come out as +3.00 and a plain 255 as FF.
    out << std::fixed << std::setprecision(2) << std::showpos << std::showpoint << std::hex << std::uppercase;
    out << TV(3.0) << ' ' << TV(1e20) << ' ' << TV(0.125) << ' ' << TV(Int(255)) << ' ' << TV(true);
    EXPECT_EQ(out.str(), "3. 1e+20. 0.125 255 1");
}

} // namespace
