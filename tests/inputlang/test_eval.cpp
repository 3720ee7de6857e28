/*
** test_eval.cpp: the evaluator: precedence and types of every operator
** level, integer power, statements and declarations with their warnings,
** name resolution, calls, the failure texts, and the nesting bound.
*/
#include "test_eval_support.h"

#include "verbosity.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string>

using evaltest::Case;
using evaltest::expect_cases;
using evaltest::outcome;

namespace {

// What outcome() returns when a string operand meets an operator that needs a number: the kind of
// the error, then the detail text that detail() cuts out of the message. The rows below that use
// it require the message to match in full.
const char *const wrong_real = "!wrongtype(cannot cast \"string\" into \"real\")";

} // namespace

// The rows run in order on one shared parser, and a name declared by one row stays known to the
// later ones. A new row therefore needs a name of its own, or it fails with a redefinition error
// instead of the result it is meant to show.
TEST(Evaluator, TextsGiveTheirValuesOrTheirErrors)
{
    // Some results follow from grouping: 2 ^ 3 ^ 2 is 2 ^ 9 = 512, -2 ^ 2 is (-2) ^ 2 = 4, and 3 >
    // 2 > 1 becomes 1 > 1, which is 0. The right operand is cast to suit the left, so "a" + 5
    // works and 5 + "a" fails. A left 0 decides &&, so the string after it is not cast. In (1; 2)
    // * 3 and max(1; 5, 2) a list counts as its last value. An unknown name gives a different text
    // at the start of a statement than inside an expression.
    static const Case cases[] = {
        /* levels, precedence, result types */
        {"1 + 2 * 3", "7|"},
        {"7 / 2", "3|"},
        {"7.0 / 2", "3.5|"},
        {"-7 % 2", "-1|"},
        {"2 ^ 3 ^ 2", "512|"},
        {"-2 ^ 2", "4|"},
        {"1 < 2 && 3", "1|"},
        {"3 > 2 > 1", "0|"},
        {"1 == 1.0", "1|"},
        {"TRUE + TRUE", "1|"},
        {"1 + TRUE", "2|"},
        {"1 ~| 1", "0|"},
        {"1 ~| 0", "1|"},
        {"0 || 0", "0|"},
        {"0 && \"s\"", "0|"},
        {"1 && \"s\"", wrong_real},
        {"\"a\" + 5", "\"a5\"|"},
        {"5 + \"a\"", wrong_real},
        {"\"a\" < \"b\"", wrong_real},
        {"-\"a\"", "!wrongtype()"},
        {"!0", "1|"},
        {"!\"\"", "1|"},
        {"-(-1)", "1|"},
        {"--1", "!error(unknown token)"},
        {"(1; 2) * 3", "6|"},
        /* division */
        {"1 / 0", "!error(divide by zero in mult())"},
        {"1 % 0", "!error(divide by zero in mult())"},
        {"1 / 0.0", "!error(divide by zero in mult())"},
        {"1 / FALSE", "!error(divide by zero in mult())"},
        {"0 * 0", "0|"},
        /* statement lists and the primary */
        {"1; 2", "1|2|"},
        {"1;", "1|0.|"},
        {"", "0.|"},
        {"1 2", "!error(statement separator expected)"},
        {"(1", "!error(closing parenthesis expected)"},
        {"1)", "!error(statement separator expected)"},
        {")", "!error(unknown token)"},
        {"@", "!error(unknown token)"},
        {"real(3)", "3.|"},
        {"string(12)", "\"12\"|"},
        /* names */
        {"pi", "3.14159|"},
        {"default::pi", "3.14159|"},
        {"default::sin(0)", "0.|"},
        {"ev_undef + 1", "!error(var \"ev_undef\" not found)"},
        {"1 + ev_undef", "!error(unknown name \"ev_undef\")"},
        {"1 + default::ev_undef", "!error(unknown name \"default::ev_undef\")"},
        {"nosuch::x", "!error(unable to find namespace \"nosuch\")"},
        {"1 + nosuch::x", "!error(unable to find namespace \"nosuch\")"},
        {"default::1", "!error(name expected after namespace)"},
        {"pi = 3", "!error(cannot assign const named value \"pi\")"},
        {"default::pi = 3", "!error(cannot assign const named value \"default::pi\")"},
        {"ev_none = 3", "!error(var \"ev_none\" not found)"},
        /* calls */
        {"nosuch(1)", "!error(function \"nosuch\" not found)"},
        {"1 + nosuch(1)", "!error(function \"nosuch\" not found)"},
        {"sin()", "!error(real argument expected)"},
        {"max(1)", "!error(mandatory argument expected)"},
        {"max(1 2)", "!error(argument separator expected)"},
        {"sin(1", "!error(closing parenthesis expected after function \"sin\" in expr())"},
        {"1 + sin(1, 2)", "!error(closing parenthesis expected after function \"sin\" in expr())"},
        {"max(1; 5, 2)", "5.|"},
        {"sin(0) + 1", "1.|"},
        {"sin(\"x\")", wrong_real},
        /* statements */
        {"ifndef 3", "!error(type (modifier) expected after definition modifier in declaration)"},
        {"const 3", "!error(type expected after type modifier in declaration)"},
        {"ifndef ev_m = 3", "!error(definition modifier without type)"},
        {"const ev_m = 3", "!error(type modifier without type)"},
        {"const ifndef real ev_m = 1", "!error(type modifier without type)"},
        {"real 3", "!error(name expected after type in declaration)"},
        {"real", "!error(name expected after type in declaration)"},
        {"real sin = 1", "!error(name \"sin\" is a keyword)"},
        {"real const = 1", "!error(name \"const\" is a keyword)"},
        {"integer real = 1", "!error(name \"real\" is a keyword)"},
        {"real ifndef = 1", "1.|"},
        {"real ev_e", "0.|"},
        {"ev_e", "!error(var \"ev_e\" not found)"},
        {"real ev_f + 1", "1|"},
        {"const integer ev_c;", "!error(cannot create const named value \"ev_c\" with no value)"},
        {"integer ev_n; ev_n", "0|0|"},
        {"integer ev_n2; integer ev_n2;", "0|!defined()"},
        {"real default::ev_q = 2; ev_q", "2.|2.|"},
        {"real nosuch::ev_q = 2", "!error(unable to find namespace \"nosuch\")"},
        {"real pi = 3", "!error(cannot redefine var \"pi\")"},
        {"integer ev_a = 0; (ev_a = 2; ev_a * 3)", "0|6|"},
        {"integer ev_k = 1; ev_k = ev_k = 2", "1|!error(statement separator expected)"},
        {"(real ev_p = 2; ev_p * 3)", "6.|"},
    };
    // The count has to be taken here, where cases is still an array; expect_cases() receives a
    // pointer and could not work it out. Added rows are counted without further change.
    expect_cases(cases, sizeof cases / sizeof cases[0]);
}

TEST(Evaluator, IntegerPowerWrapsLikeTheOtherIntegerOperators)
{
    // Two integers give an integer, so 2 ^ -1 is 0.5 cut to 0. A negative integer base needs an
    // exponent above zero. Results are kept modulo 2^32: 2 ^ 31 turns into the smallest integer
    // and 2 ^ 32 into 0. The large rows can be checked by hand: 3 ^ 2147483647 is the inverse of 3
    // modulo 2^32, that is 2863311531, or -1431655765 as a signed number, and three times it
    // leaves 1. A boolean base or a real exponent gives a real result.
    static const Case cases[] = {
        {"2 ^ -1", "0|"},
        {"2.0 ^ -1", "0.5|"},
        {"(-2) ^ 2", "4|"},
        {"(-2) ^ -2", "!error(invalid operands in power())"},
        {"(-2) ^ 0", "!error(invalid operands in power())"},
        {"0 ^ 0", "1|"},
        {"2 ^ 31", "-2147483648|"},
        {"2 ^ 32", "0|"},
        {"(-2) ^ 31", "-2147483648|"},
        {"(-3) ^ 3", "-27|"},
        /* a huge exponent is square and multiply, not two billion steps */
        {"3 ^ 2147483647", "-1431655765|"},
        {"7 ^ INT_MAX", "-1227133513|"},
        {"(-1) ^ 2147483647", "-1|"},
        {"TRUE ^ 2", "1.|"},
        {"4 ^ 0.5", "2.|"},
        {"2 ^ \"a\"", wrong_real},
    };
    expect_cases(cases, sizeof cases / sizeof cases[0]);
}

// These steps build on each other: dx is created by the first call and must still be 1. after
// every later one, whether that call failed or only warned.
TEST(EvaluatorDeclaration, RedefinitionWithIfndefKeepsTheValueAndWarns)
{
    std::string err;
    EXPECT_EQ(outcome("real dx = 1"), "1.|");
    EXPECT_EQ(outcome("real dx = 2"), "!error(cannot redefine var \"dx\")");
    // With ifndef the same declaration succeeds and returns the value already stored, not the 3 it
    // was given.
    EXPECT_EQ(outcome("ifndef real dx = 3", &err), "1.|");
    // The old value prints as 1. because it is a real, the new one as 3 because the message shows
    // it before any cast to the declared type.
    EXPECT_EQ(err, "warning, skipping redefinition of real \"dx\" (orig=1., unchanged; new=3) at line 0, file "
                   "<(unknown)\\(unknown)>\n");
    // A different type does not turn this into an error. The text then names both types, and dx
    // stays a real.
    EXPECT_EQ(outcome("ifndef integer dx = 3", &err), "1.|");
    EXPECT_EQ(err, "warning, skipping redefinition of \"dx\" from real to integer (orig=1., unchanged; new=3) at "
                   "line 0, file <(unknown)\\(unknown)>\n");
    EXPECT_EQ(outcome("dx"), "1.|");
}

TEST(EvaluatorDeclaration, IfndefOfANewNameDeclaresItAndWarns)
{
    std::string err;
    // The integer 12 is cast to the declared type before it is stored and printed.
    EXPECT_EQ(outcome("ifndef string ds = 12", &err), "\"12\"|");
    // The doubled quotes are no slip: the message puts quotes around the value, and a string
    // prints with quotes of its own.
    EXPECT_EQ(err, "warning, ifndef variable string \"ds\" not yet defined; set to \"\"12\"\" at line 0, file "
                   "<(unknown)\\(unknown)>\n");
    // ifndef has to come before const; the table above shows the reverse order being refused. The
    // second statement fails, yet the 5. of the first has already been written.
    EXPECT_EQ(outcome("ifndef const real dd = 5; dd = 1", &err), "5.|!error(cannot assign const named value \"dd\")");
    {
        il::Capture quiet;
        // At 2 even the error class of output is dropped, so both ifndef warnings vanish. The
        // values are the same as with the warnings on: the second declaration still returns the
        // first one's 1.
        fSilent = 2;
        EXPECT_EQ(outcome("ifndef real dq = 1; ifndef real dq = 2", &err), "1.|1.|");
        EXPECT_EQ(err, "");
    }
}

// A constant is refused in two ways with two texts, by assignment and by a plain redeclaration. A
// declaration with ifndef gets through because it leaves the stored value alone.
TEST(EvaluatorDeclaration, ConstantsCannotBeAssignedButIfndefSkipsThem)
{
    std::string err;
    EXPECT_EQ(outcome("const integer dk = 3; dk = 4"), "3|!error(cannot assign const named value \"dk\")");
    EXPECT_EQ(outcome("real dk = 1"), "!error(cannot redefine var \"dk\")");
    EXPECT_EQ(outcome("ifndef real dk = 1", &err), "3|");
    // Only the middle of the warning is compared here; the dx test above pins the whole line with
    // its position.
    EXPECT_NE(err.find("skipping redefinition of \"dk\" from integer to real (orig=3, unchanged; new=1)"),
              std::string::npos)
        << err;
}

TEST(EvaluatorDeclaration, ValuesAreCastIntoTheDeclaredTypeAndAssignmentsIntoTheVariablesType)
{
    std::string err;
    // Both reals lose their fraction instead of being rounded: 2.7 becomes 2 and 3.9 becomes 3.
    // The assignment itself prints the value after the cast, which is why 3 appears twice.
    EXPECT_EQ(outcome("integer di = 2.7; di = 3.9; di", &err), "2|3|3|");
    EXPECT_NE(err.find("Warning: implicit cast from real to integer may alter its value"), std::string::npos) << err;
    // A real turns into a string in exponent form with six decimals, an integer as plain digits.
    // The variable dt keeps its string type when the integer 2 is assigned to it.
    EXPECT_EQ(outcome("bool db = 0; string dt = 1.5; dt = 2; dt"), "0|\"1.500000e+00\"|\"2\"|\"2\"|");
    EXPECT_EQ(outcome("real dr = \"x\""), wrong_real);
}

/* A parser that allows redefinition runs in a process of its own. */
static void redefinition_child()
{
    Table t(true);
    // The second argument is what lets a declaration replace an existing variable. The constructor
    // throws if the process has already had a parser, so this function cannot run inside the test
    // program itself.
    MathParser mp(t, true);
    std::ostringstream values;
    std::string got;
    // The second declaration of x comes out as 2 and not 2., so it acts as an assignment of the
    // integer without a cast to real. Declaring z again without a value gives 0 once more instead
    // of an error. The constant y is still protected, and its failure ends the text.
    std::istringstream s("real x = 1; real x = 2; string(x); integer z; integer z; const real y = 1; real y = 2");
    InputStream in(s);
    try {
        // Values go to the stream as they are computed, so those before the error are still there
        // when it is caught.
        mp.GetForever(in, values, "|");
    } catch (MathParser::ErrGeneric &e) {
        got = "!" + evaltest::detail(e);
    }
    got = values.str() + got;
    const std::string expect = "1.|2|\"2\"|0|0|1.|!cannot redefine const named value \"y\"";
    // The parent sees just the exit code, so the text that differed is written to std::cerr for
    // whoever reads the log.
    if (got != expect) {
        std::cerr << "got " << got << std::endl;
        std::exit(1);
    }
    std::exit(0);
}

TEST(EvaluatorDeclaration, WithRedefinitionAllowedADeclarationAssigns)
{
    // In this style the child is a fresh start of the test program that runs this test alone. A
    // plain fork would inherit the shared parser if an earlier test had built it, and the child
    // could not construct its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(redefinition_child(), testing::ExitedWithCode(0), "");
}

TEST(EvaluatorNesting, DepthUpToTheBoundEvaluates)
{
    const int n = MathParser::iMaxDepth;
    // Puts k copies of open before inner and k copies of close after it; nest("(", "1", ")", 2) is
    // ((1)). An empty close suits operators that nest to the right without brackets.
    auto nest = [](const std::string &open, const std::string &inner, const std::string &close, int k) {
        std::string s;
        for (int i = 0; i < k; ++i)
            s += open;
        s += inner;
        for (int i = 0; i < k; ++i)
            s += close;
        return s;
    };
    /* The shapes with the largest frames per level, each at the bound: an
    ** overflow would crash here, in the sanitizer build above all. */
    EXPECT_EQ(outcome(nest("(", "1", ")", n)), "1|");
    EXPECT_EQ(outcome(nest("abs(", "-1", ")", n)), "1.|");
    // Each level passes through assignment, &&, comparison, sum, product and call. From the inside
    // out, abs(1) is 1, 1 + 1 * 1 is 2, 1 < 2 is 1, and 1 && 1 stores 1 in nz, so every level
    // hands a 1 to the next. The leading declaration is needed because assigning to an unknown
    // name fails.
    EXPECT_EQ(outcome("integer nz = 1; " + nest("nz = 1 && 1 < 1 + 1 * abs(", "1", ")", n)), "1|1|");
    std::string decls;
    // Each level declares a variable of its own, nd0, nd1 and so on, since declaring the same name
    // twice is an error.
    for (int i = 0; i < n; ++i)
        decls += "abs(real nd" + std::to_string(i) + " = 1 && 1 < 1 + 1 * ";
    EXPECT_EQ(outcome(decls + "1" + std::string(size_t(n), ')')), "1.|");
    // Powers group to the right, so this chain nests n deep without a bracket. Any power of 1 is
    // 1, whatever the innermost exponent.
    EXPECT_EQ(outcome(nest("1 ^ ", "5", "", n)), "1|");
    // Every level flips the sign once, so the result depends on whether the bound is even or odd:
    // two levels give 1, three give -1.
    EXPECT_EQ(outcome(nest("-(", "1", ")", n)), n % 2 == 0 ? "1|" : "-1|");
}

TEST(EvaluatorNesting, DeeperNestingFailsWithAnErrorAndTheParserGoesOn)
{
    const int n = MathParser::iMaxDepth;
    const std::string too_deep = "!error(expression nested deeper than " + std::to_string(n) + " levels)";
    // One level more than the bound in an otherwise correct text, so the depth alone can make it
    // fail.
    EXPECT_EQ(outcome(std::string(size_t(n) + 1, '(') + "1" + std::string(size_t(n) + 1, ')')), too_deep);
    /* The texts of the issue: a million opening parentheses, chains of calls
    ** and of «-(», a long chain of powers. */
    EXPECT_EQ(outcome(std::string(1000000, '(')), too_deep);
    // None of these texts closes its brackets. The expected error is the one about depth, so it
    // has to be raised on the way down, before the parser reaches the end and misses a
    // parenthesis. The repeat count must stay above iMaxDepth.
    std::string calls, minus, powers;
    for (int i = 0; i < 100000; ++i) {
        calls += "sin(";
        minus += "-(";
        powers += "2^";
    }
    EXPECT_EQ(outcome(calls), too_deep);
    EXPECT_EQ(outcome(minus), too_deep);
    EXPECT_EQ(outcome(powers + "1"), too_deep);
    /* The depth is given back by the error: the bound holds again. */
    EXPECT_EQ(outcome(std::string(size_t(n), '(') + "1" + std::string(size_t(n), ')')), "1|");
}

// A lookup gives the position of the word in its table, counted from 0, or -1 for a word that is
// not there. Each table knows its own words only: ifndef is a declaration modifier but no type
// modifier.
TEST(MathParserKeyWords, TablesAreExactAndCaseSensitive)
{
    MathParser &mp = il::parser();
    EXPECT_EQ(mp.GetType("bool"), 0);
    EXPECT_EQ(mp.GetType("integer"), 1);
    EXPECT_EQ(mp.GetType("real"), 2);
    EXPECT_EQ(mp.GetType("string"), 3);
    EXPECT_EQ(mp.GetType("Real"), -1);
    EXPECT_EQ(mp.GetTypeModifier("const"), 0);
    EXPECT_EQ(mp.GetTypeModifier("ifndef"), -1);
    EXPECT_EQ(mp.GetDeclarationModifier("ifndef"), 0);
    EXPECT_TRUE(mp.IsType("string"));
    EXPECT_FALSE(mp.IsTypeModifier("CONST"));
    EXPECT_TRUE(mp.IsDeclarationModifier("ifndef"));
    MathParser::NameSpace *def = mp.GetNameSpace("default");
    // Stops the test when the namespace is missing: a null namespace makes IsKeyWord() answer
    // false, as the last check shows, and the checks in between would then fail for a misleading
    // reason.
    ASSERT_NE(def, nullptr);
    EXPECT_TRUE(mp.IsKeyWord(def, "sin"));
    EXPECT_TRUE(mp.IsKeyWord(def, "const"));
    EXPECT_TRUE(mp.IsKeyWord(def, "bool"));
    // This is why the statement real ifndef = 1 is accepted in the table of texts, while real
    // const = 1 is refused.
    EXPECT_FALSE(mp.IsKeyWord(def, "ifndef"));
    // pi is a variable in the symbol table, not a key word. Declaring it again fails with the text
    // about redefining a var.
    EXPECT_FALSE(mp.IsKeyWord(def, "pi"));
    EXPECT_FALSE(mp.IsKeyWord(nullptr, "sin"));
}

TEST(MathParserKeyWords, NameValidation)
{
    static const struct {
        const char *name;
        bool valid;
    } cases[] = {{"x", true},   {"_", true},    {"_a1", true},  {"A_b_9", true}, {"", false},
                 {"1a", false}, {"a-b", false}, {"a b", false}, {"a:b", false},  {"\xe9t\xe9", false}};
    for (const auto &c : cases)
        EXPECT_EQ(MathParser::bNameValidate(c.name), c.valid) << c.name;
}
