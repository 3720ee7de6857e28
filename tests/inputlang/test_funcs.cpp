/*
** test_funcs.cpp: the built-in namespace: each function's value and domain
** check, sprintf with its format check, print, stop, the casts and the
** pseudo-random generator.
*/
#include "test_eval_support.h"

#include "verbosity.h"

#include <gtest/gtest.h>

#include <string>

using evaltest::Case;
using evaltest::expect_cases;
using evaltest::outcome;

// Each row pairs an input text with the expected text of its outcome. Every value printed is
// followed by "|", a real carries a decimal point ("2.|") and an integer does not ("2|"), so the
// rows check the result type as well: max(1, 2) gives a real, sign(2) an integer. A leading "!"
// marks a failure, with its class and detail text.
TEST(BuiltinFunctions, ValuesAndDomainChecks)
{
    // Some rows pin down more than a plain value. actan(-1) is 3*pi/4, so the result lies between
    // 0 and pi. In double arithmetic pi / 2 is not exactly the pole of tan, so an exact comparison
    // of the cosine with zero would not raise the expected error. REAL_MAX * 10 * 0 is infinity
    // times zero, a NaN: step answers 0.5 and in_ll answers 1, as when no comparison that would
    // rule the value out holds. In the in_ functions the first letter governs the lower bound and
    // the second the upper: l excludes it, e includes it.
    static const Case cases[] = {
        {"asin(1)", "1.5708|"},
        {"asin(2)", "!error(asin: error invalid arg to asin())"},
        {"asin(-1.5)", "!error(asin: error invalid arg to asin())"},
        {"acos(1)", "0.|"},
        {"acos(-2)", "!error(acos: error invalid arg to acos())"},
        {"atan(1)", "0.785398|"},
        {"actan(0)", "1.5708|"},
        {"actan(-1)", "2.35619|"},
        {"atan2(1, 0)", "1.5708|"},
        {"actan2(1, 0)", "0.|"},
        {"actan2(0, 1)", "1.5708|"},
        {"cos(0)", "1.|"},
        {"sin(pi / 2)", "1.|"},
        {"tan(pi / 4)", "1.|"},
        {"tan(pi / 2)", "!error(tan: error )"},
        {"tan(-pi / 2)", "!error(tan: error )"},
        {"tan(REAL_MAX)", "-0.00496202|"},
        {"ctan(pi / 4)", "1.|"},
        {"ctan(0)", "!error(ctan: error )"},
        {"ctan(pi)", "!error(ctan: error )"},
        {"cosh(0)", "1.|"},
        {"sinh(0)", "0.|"},
        {"tanh(0)", "0.|"},
        {"ctanh(1)", "1.31304|"},
        {"ctanh(0)", "!error(ctanh: error )"},
        {"exp(0)", "1.|"},
        {"log(1)", "0.|"},
        {"log(0)", "!error(log: error )"},
        {"log(-1)", "!error(log: error )"},
        {"log10(100)", "2.|"},
        {"log10(0)", "!error(log10: error )"},
        {"sqrt(4)", "2.|"},
        {"sqrt(0)", "0.|"},
        {"sqrt(-1)", "!error(sqrt: error )"},
        {"abs(-2)", "2.|"},
        {"sign(-3.5)", "-1|"},
        {"sign(0)", "0|"},
        {"sign(-0.0)", "0|"},
        {"sign(2)", "1|"},
        {"copysign(3, -1)", "-3.|"},
        {"max(1, 2)", "2.|"},
        {"max(2, 1)", "2.|"},
        {"min(1, 2)", "1.|"},
        {"min(2, 1)", "1.|"},
        {"floor(-1.5)", "-2.|"},
        {"ceil(-1.5)", "-1.|"},
        {"step(1)", "1.|"},
        {"step(-1)", "0.|"},
        {"step(0)", "0.5|"},
        {"step(REAL_MAX * 10 * 0)", "0.5|"},
        {"ramp(-1)", "0.|"},
        {"ramp(2)", "2.|"},
        {"sramp(5, 2)", "2.|"},
        {"sramp(1, 2)", "1.|"},
        {"sramp(-1, 2)", "0.|"},
        {"par(3)", "9.|"},
        {"par(-3)", "0.|"},
        {"in_ll(0, 1, 1)", "0.|"},
        {"in_le(0, 1, 1)", "1.|"},
        {"in_el(1, 1, 2)", "1.|"},
        {"in_ll(1, 1, 2)", "0.|"},
        {"in_ee(1, 1, 1)", "1.|"},
        {"in_ee(0, 3, 2)", "0.|"},
        {"in_ll(0, 0.5, 1)", "1.|"},
        {"in_ll(0, REAL_MAX * 10 * 0, 1)", "1.|"},
        {"sin(\"x\")", "!wrongtype(cannot cast \"string\" into \"real\")"},
        {"rand(1)", "!error(closing parenthesis expected after function \"rand\" in expr())"},
    };
    // The array decays to a pointer in the call, so its length has to be passed along. The
    // quotient keeps it right when rows are added.
    expect_cases(cases, sizeof cases / sizeof cases[0]);
}

TEST(BuiltinFunctions, CastsSeeTheValuesOwnType)
{
    // integer() cuts off the fraction, so 2.7 gives 2, while bool(0.5) is 1 because the test is
    // against zero, with no rounding first. A string is never parsed or tested for emptiness:
    // integer("3") and bool("") are both type errors. In the last row "+" joins text, giving "121"
    // and not 13.
    static const Case cases[] = {
        {"integer(2.7)", "2|"},
        {"bool(0.5)", "1|"},
        {"bool(0)", "0|"},
        {"real(3)", "3.|"},
        {"real(\"x\")", "!wrongtype(cannot cast \"string\" into \"real\")"},
        {"string(12)", "\"12\"|"},
        {"string(1.5)", "\"1.500000e+00\"|"},
        {"string(TRUE)", "\"1\"|"},
        {"string(\"ab\")", "\"ab\"|"},
        {"bool(\"\")", "!wrongtype(cannot cast \"string\" into \"bool\")"},
        {"integer(\"3\")", "!wrongtype(cannot cast \"string\" into \"integer\")"},
        {"string(12) + 1", "\"121\"|"},
    };
    expect_cases(cases, sizeof cases / sizeof cases[0]);
}

/* The parser reuses the copies of a built-in function's record from call
** to call: whatever an earlier call (nested, failed, or of an argument of
** another type) left in it, every call starts from the record itself. */
TEST(BuiltinFunctions, EveryCallStartsFromTheFunctionsOwnRecord)
{
    // The order of the rows matters. A failing call stands just before a good call of the same
    // function: max(1, ) stops after one argument, and max(1.5, 2) must still find both of its
    // own. real and string get a string first and a number next. In the nested rows the inner call
    // ends while the outer one is still collecting arguments: abs(-2) - 5 is -3, so the outer abs
    // gives 3.
    static const Case cases[] = {
        {"sin(sin(0.5)) + sin(0.5)", "0.940695|"},
        {"abs(abs(-2) - 5)", "3.|"},
        {"max(1, )", "!error(real argument expected)"},
        {"max(1.5, 2)", "2.|"},
        {"max(3, sqrt(-1))", "!error(sqrt: error )"},
        {"max(3, sqrt(16))", "4.|"},
        {"real(\"x\")", "!wrongtype(cannot cast \"string\" into \"real\")"},
        {"real(2)", "2.|"},
        {"string(\"ab\")", "\"ab\"|"},
        {"string(2)", "\"2\"|"},
        {"sign(-3.5); sign(0)", "-1|0|"},
    };
    expect_cases(cases, sizeof cases / sizeof cases[0]);
}

TEST(BuiltinSprintf, FormatsOneValueOfItsType)
{
    // Each backslash here belongs to the C++ literal, so the parser sees sprintf("%5.2f", pi). A
    // doubled percent sign is plain text and does not count as a conversion, so "%%%g%%" holds
    // just one and turns 0.5 into "%0.5%". A boolean is accepted wherever %d or %ld is.
    static const Case cases[] = {
        {"sprintf(\"%5.2f\", pi)", "\" 3.14\"|"},
        {"sprintf(\"%d\", 42)", "\"42\"|"},
        {"sprintf(\"%s\", \"ab\")", "\"ab\"|"},
        {"sprintf(\"%d\", TRUE)", "\"1\"|"},
        {"sprintf(\"x=%+.3e%%\", 2.5)", "\"x=+2.500e+00%\"|"},
        {"sprintf(\"%#x\", 255)", "\"0xff\"|"},
        {"sprintf(\"%-4s|\", \"a\")", "\"a   |\"|"},
        {"sprintf(\"%c\", 65)", "\"A\"|"},
        {"sprintf(\"%%%g%%\", 0.5)", "\"%0.5%\"|"},
        /* "l" where C gives it no effect, or makes the integer a long */
        {"sprintf(\"%lf\", 1.5)", "\"1.500000\"|"},
        {"sprintf(\"%.2le\", 1.5)", "\"1.50e+00\"|"},
        {"sprintf(\"%lg\", 0.5)", "\"0.5\"|"},
        {"sprintf(\"%5ld\", -42)", "\"  -42\"|"},
        {"sprintf(\"%li\", INT_MIN)", "\"-2147483648\"|"},
        {"sprintf(\"%ld\", TRUE)", "\"1\"|"},
        {"sprintf(1, 2)", "!wrongtype(cannot cast \"integer\" into \"string\")"},
    };
    expect_cases(cases, sizeof cases / sizeof cases[0]);
}

// In C, a conversion with no matching argument, or with one of another type, is undefined
// behaviour. The format is therefore judged against the type of the single value, and the message
// names the format, the reason and that type.
TEST(BuiltinSprintf, FormatsThatWouldReadAnotherValueAreRefused)
{
    // "%%" alone is refused because it consumes no value, and "*" because it would take an extra
    // integer argument. The last row passes the width limit of 511, but the "x" in front makes the
    // result 512 characters long, so it fails later and without a detail text.
    static const Case cases[] = {
        {"sprintf(\"none\", 1)",
         "!generic(sprintf: format \"none\" refused (no conversion) for a value of type integer)"},
        {"sprintf(\"%%\", 1)", "!generic(sprintf: format \"%%\" refused (no conversion) for a value of type integer)"},
        {"sprintf(\"%d %d\", 1)",
         "!generic(sprintf: format \"%d %d\" refused (more than one conversion) for a value of type integer)"},
        {"sprintf(\"%s\", 1)",
         "!generic(sprintf: format \"%s\" refused (a conversion for a value of another type) for a value of type integer)"},
        {"sprintf(\"%d\", 1.5)",
         "!generic(sprintf: format \"%d\" refused (a conversion for a value of another type) for a value of type real)"},
        {"sprintf(\"%f\", \"x\")",
         "!generic(sprintf: format \"%f\" refused (a conversion for a value of another type) for a value of type string)"},
        {"sprintf(\"%n\", 1)", "!generic(sprintf: format \"%n\" refused (a conversion other than d i o u x X c f F e "
                               "E g G a A s) for a value of type integer)"},
        {"sprintf(\"%ld\", 1.5)", "!generic(sprintf: format \"%ld\" refused (a conversion for a value of another "
                                  "type) for a value of type real)"},
        {"sprintf(\"%l\", 1)",
         "!generic(sprintf: format \"%l\" refused (an unfinished conversion) for a value of type integer)"},
        {"sprintf(\"%*d\", 1)",
         "!generic(sprintf: format \"%*d\" refused (a width or precision of \"*\") for a value of type integer)"},
        {"sprintf(\"%.*f\", 1.0)",
         "!generic(sprintf: format \"%.*f\" refused (a width or precision of \"*\") for a value of type real)"},
        {"sprintf(\"%600d\", 1)",
         "!generic(sprintf: format \"%600d\" refused (a width or precision above 511) for a value of type integer)"},
        {"sprintf(\"abc%\", 1)",
         "!generic(sprintf: format \"abc%\" refused (an unfinished conversion) for a value of type integer)"},
        /* 512 characters or more: an empty detail text */
        {"sprintf(\"x%511d\", 1)", "!generic()"},
    };
    expect_cases(cases, sizeof cases / sizeof cases[0]);
    // This is the longest result accepted: 510 blanks and one digit make 511 characters.
    EXPECT_EQ(outcome("sprintf(\"%511d\", 1)"), "\"" + std::string(510, ' ') + "1\"|");
    /* Every other length modifier, and "l" before any other conversion,
    ** stays refused. */
    static const struct {
        // The value is pasted into the input as it stands, so a string has to bring its own
        // quotes; type is the name expected in the message.
        const char *format, *value, *type;
    } lengths[] = {
        {"%lu", "1", "integer"},    {"%lx", "1", "integer"}, {"%lo", "1", "integer"}, {"%lc", "65", "integer"},
        {"%lld", "1", "integer"},   {"%hd", "1", "integer"}, {"%zd", "1", "integer"}, {"%jd", "1", "integer"},
        {"%ls", "\"a\"", "string"}, {"%Lf", "1.5", "real"},  {"%llf", "1.5", "real"}, {"%hf", "1.5", "real"},
    };
    for (const auto &l : lengths) {
        EXPECT_EQ(outcome(std::string("sprintf(\"") + l.format + "\", " + l.value + ")"),
                  std::string("!generic(sprintf: format \"") + l.format +
                      "\" refused (a length modifier other than l before d i f F e E g G a A) for a value of type " +
                      l.type + ")");
    }
}

// stop takes a condition and a status. A zero condition does nothing and yields 0. Otherwise
// status 0 ends the evaluation as "!noerr" and status 1 as "!generic()", each with its own notice.
TEST(BuiltinPrintAndStop, WriteTheirNoticesOnStandardOutput)
{
    std::string out;
    EXPECT_EQ(outcome("print(2)", nullptr, &out), "0|");
    EXPECT_EQ(out, "2\n");
    EXPECT_EQ(outcome("print(2.5); print(1e20)", nullptr, &out), "0|0|");
    EXPECT_EQ(out, "2.5\n1e+20\n");
    EXPECT_EQ(outcome("stop(0, 1)", nullptr, &out), "0|");
    // The empty text also shows that outcome replaces what out held from the call before.
    EXPECT_EQ(out, "");
    // The 5 after the stop leaves no value in the result, so nothing behind a stop that takes
    // effect is evaluated.
    EXPECT_EQ(outcome("stop(1, 0); 5", nullptr, &out), "!noerr");
    EXPECT_EQ(out, "mp_stop(SUCCESS)\n");
    EXPECT_EQ(outcome("stop(1, 1)", nullptr, &out), "!generic()");
    EXPECT_EQ(out, "mp_stop(FAILURE)\n");
    il::Capture quiet;
    // Silence removes only the notices. print still yields 0, and stop still ends the evaluation;
    // its condition of 2 counts as true like 1.
    fSilent = 1;
    EXPECT_EQ(outcome("print(2); stop(2, 0)", nullptr, &out), "0|!noerr");
    EXPECT_EQ(out, "");
}

TEST(BuiltinRandom, ASeedGivesTheSameSequenceOnEveryPlatform)
{
    /* The library's own generator: these are its first values after seed(7). */
    EXPECT_EQ(outcome("seed(7); rand(); rand(); rand()"), "0|12773|550|29516|");
    // Seeding again restarts the sequence, so the first value comes back although three were drawn
    // before.
    EXPECT_EQ(outcome("seed(7); rand()"), "0|12773|");
    // For a negative seed only the repeatability is checked, not particular values.
    EXPECT_EQ(outcome("seed(-7); rand()"), outcome("seed(-7); rand()"));
    // Seeding once, ahead of the loop, lets the draws move on through the sequence; a seed inside
    // it would test the same pair 2000 times.
    outcome("seed(1)");
    for (int i = 0; i < 2000; ++i) {
        il::Text t("rand(); random()");
        std::ostringstream out;
        il::parser().GetForever(t.in(), out, " ");
        std::istringstream in(out.str());
        // Both start outside the range accepted below. If the output holds fewer than two values,
        // the failed extraction leaves x at 2.0 and the test fails, instead of passing on stale
        // numbers.
        int r = -1;
        double x = 2.0;
        in >> r >> x;
        // ASSERT ends the test at the first bad draw, so a broken generator does not report up to
        // 2000 failures.
        ASSERT_TRUE(r >= 0 && r <= 32767) << r;
        ASSERT_TRUE(x >= -1.0 && x <= 1.0) << x;
    }
}
