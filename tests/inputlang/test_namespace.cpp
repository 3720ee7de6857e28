/*
** test_namespace.cpp: namespaces through a test namespace "extra" (with a
** table of its own) and "novars" (without): the registry, qualified names,
** argument binding with optional and missing arguments, checks, and the
** function records and holders every namespace uses.
*/
#include "test_eval_support.h"

#include "verbosity.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

using evaltest::outcome;
typedef MathParser::MathArgs Args;

namespace {

bool opt_omitted = false; /* the last opt() had its second argument omitted */

// Gives holder i as the type H. The cast is unchecked, so H must be the very type that make() put
// in that place. Place 0 is the result and the arguments start at 1.
template <class H>
H &at(const Args &a, size_t i)
{
    return *static_cast<H *>(a[i]);
}

int f_times10(const Args &a)
{
    // A function hands back its value by writing it into holder 0, from which EvalFunc reads it
    // afterwards; the int returned is not the value. For f(0.5) holder 0 becomes 5.
    at<MathParser::MathArgReal_t>(a, 0)() = 10.0 * at<MathParser::MathArgReal_t>(a, 1)();
    return 0;
}

int f_opt(const Args &a)
{
    // The value alone cannot tell an omitted argument from one given as 0.5, so the flag is noted
    // here for the test to look at. The holder keeps its default when omitted: opt(2) is 2 + 0.5 =
    // 2.5.
    opt_omitted = a[2]->IsFlag(MathParser::ArgOmitted);
    at<MathParser::MathArgReal_t>(a, 0)() = at<MathParser::MathArgInt_t>(a, 1)() +
                                            at<MathParser::MathArgReal_t>(a, 2)();
    return 0;
}

int f_cat(const Args &a)
{
    std::ostringstream s;
    // The second argument may be of any type and is printed as a typed value, so a string shows
    // its quotes: cat("n", "s") gives n"s", while cat("a", 1.5) gives a1.5.
    s << at<MathParser::MathArgString_t>(a, 1)() << at<MathParser::MathArgAny_t>(a, 2)();
    at<MathParser::MathArgString_t>(a, 0)() = s.str();
    return 0;
}

int f_not(const Args &a)
{
    at<MathParser::MathArgBool_t>(a, 0)() = !at<MathParser::MathArgBool_t>(a, 1)();
    return 0;
}

int f_nothing(const Args &)
{
    return 0;
}

// A check that returns nonzero refuses the call. The error joins the function's name and its
// checkMessage, so checked(-1) fails with "checked: error negative".
int check_negative(const Args &a)
{
    return at<MathParser::MathArgReal_t>(a, 1)() < 0.0;
}

/* A holder of a kind the parser does not know. */
class OddArg : public MathParser::MathArg_t {
public:
    MathParser::ArgType Type() const override { return MathParser::ArgType(1); }
    MathArg_t *Copy() const override { return new OddArg(); }
};

/* The test namespace: its functions, and a table when hasTable. */
class TestSpace : public MathParser::NameSpace {
public:
    TestSpace(const std::string &nm, bool hasTable) : NameSpace(nm), vars(false), withTable(hasTable)
    {
        // extra::x starts at 7. The table belongs to the namespace, so x is not found without the
        // qualifier.
        vars.Put("x", TypedValue(Int(7)));
    }
    bool IsFunc(const std::string &f) const override { return make(f) != nullptr; }
    MathParser::MathFunc_t *GetFunc(const std::string &f) const override { return make(f); }
    // Runs the function and then picks the TypedValue by the kind of holder 0. A void result has
    // no value to give and falls to the default, which is why novars::nothing() yields the integer
    // 0.
    TypedValue EvalFunc(MathParser::MathFunc_t *f) const override
    {
        f->eval(f->args);
        switch (f->args[0]->Type()) {
        case MathParser::ArgReal:
            return TypedValue(at<MathParser::MathArgReal_t>(f->args, 0)());
        case MathParser::ArgString:
            return TypedValue(at<MathParser::MathArgString_t>(f->args, 0)());
        case MathParser::ArgBool:
            return TypedValue(at<MathParser::MathArgBool_t>(f->args, 0)());
        default:
            return TypedValue(Int(0));
        }
    }
    // A null pointer tells the parser that the namespace has no variables, which novars::y turns
    // into the "does not support variables" error.
    Table *GetTable() override { return withTable ? &vars : nullptr; }

private:
    // Builds a new record on each call, so arguments bound for one call cannot leak into the next.
    // The order of args is fixed: the result holder first, then the parameters as written in a
    // call. An unknown name gives null.
    MathParser::MathFunc_t *make(const std::string &fname) const
    {
        MathParser::MathFunc_t *f = new MathParser::MathFunc_t;
        f->name = fname;
        // The record wants a non-const pointer, while this method is const because IsFunc and
        // GetFunc are.
        f->nameSpace = const_cast<TestSpace *>(this);
        if (fname == "f" || fname == "checked") {
            f->args = {new MathParser::MathArgReal_t(0.0), new MathParser::MathArgReal_t(0.0)};
            f->eval = f_times10;
            // "checked" shares holders and evaluation with "f" and differs only in the check, so
            // the two show the same value wherever the check passes.
            if (fname == "checked") {
                f->check = check_negative;
                f->checkMessage = "negative";
            }
        } else if (fname == "opt") {
            // Only the last parameter is marked optional. Its 0.5 is the value the function sees
            // when the call leaves it out.
            f->args = {new MathParser::MathArgReal_t(0.0), new MathParser::MathArgInt_t(0),
                       new MathParser::MathArgReal_t(0.5, MathParser::ArgOptional)};
            f->eval = f_opt;
        } else if (fname == "cat") {
            f->args = {new MathParser::MathArgString_t(), new MathParser::MathArgString_t(),
                       new MathParser::MathArgAny_t()};
            f->eval = f_cat;
        } else if (fname == "not") {
            f->args = {new MathParser::MathArgBool_t(false), new MathParser::MathArgBool_t(false)};
            f->eval = f_not;
        } else if (fname == "odd") {
            f->args = {new MathParser::MathArgVoid_t(), new OddArg()};
            f->eval = f_nothing;
        } else if (fname == "nothing") {
            f->args = {new MathParser::MathArgVoid_t()};
            f->eval = f_nothing;
        } else {
            // The record was allocated before the name was compared, so it has to be freed on this
            // path.
            delete f;
            return nullptr;
        }
        return f;
    }

    Table vars;     /* the namespace's variables */
    bool withTable; /* GetTable gives vars */
};

/* Registers "extra" and "novars" once per process. */
void register_spaces()
{
    // The parser is shared by the tests of the process and refuses a name it already has, so a
    // second run would fail the expectations below. Every test that uses these namespaces calls
    // this first and does not depend on another test having run.
    static bool done = false;
    if (done)
        return;
    done = true;
    EXPECT_EQ(il::parser().RegisterNameSpace(new TestSpace("extra", true)), 0);
    EXPECT_EQ(il::parser().RegisterNameSpace(new TestSpace("novars", false)), 0);
}

} // namespace

TEST(NameSpaceRegistry, NamesAreUniqueAndTheParserOwnsWhatItTook)
{
    register_spaces();
    MathParser &mp = il::parser();
    // These live on the stack, which works only because a refused registration (result 1) leaves
    // the object with the caller. An accepted one passes to the parser and must come from new, as
    // in register_spaces().
    TestSpace dup("default", true), again("extra", false);
    EXPECT_EQ(mp.RegisterNameSpace(&dup), 1);
    EXPECT_EQ(mp.RegisterNameSpace(&again), 1);
    ASSERT_NE(mp.GetNameSpace("extra"), nullptr);
    EXPECT_EQ(mp.GetNameSpace("extra")->sGetName(), "extra");
    EXPECT_EQ(mp.GetNameSpace("none"), nullptr);
    std::string names;
    for (const auto &p : mp.GetNameSpaceMap())
        names += p.first + " ";
    // The whole list is compared, so a further namespace registered by any test in the same
    // process would break this.
    EXPECT_EQ(names, "default extra novars ");
    il::Capture cap;
    fPedantic = 2;
    TestSpace noted("extra", true);
    // The notice is printed although the registration is refused, so it reports the attempt and
    // not its success.
    EXPECT_EQ(mp.RegisterNameSpace(&noted), 1);
    EXPECT_EQ(cap.out(), "MathParser::RegisterNameSpace: registering namespace \"extra\"\n");
}

TEST(NameSpaceUse, QualifiedNamesReachTheNamespacesFunctionsAndTable)
{
    register_spaces();
    // The rows run in order against one table that keeps its state: extra::x must be read as 7
    // before the row that sets it to 8, and the row for plain "nv" comes after extra::nv exists,
    // to show that it stays hidden. Without parentheses extra::f is looked up as a variable.
    static const evaltest::Case cases[] = {
        {"extra::f(1)", "10.|"},
        {"extra::f(1) + 1", "11.|"},
        {"2 * extra::f(0.5)", "10.|"},
        {"extra::x", "7|"},
        {"extra::x = 8; extra::x + 0", "8|8|"},
        {"real extra::nv = 2; extra::nv", "2.|2.|"},
        {"nv", "!error(var \"nv\" not found)"},
        {"x", "!error(var \"x\" not found)"},
        {"extra::nosuch(1)", "!error(function \"nosuch\" not found)"},
        {"extra::f", "!error(var \"f\" not found)"},
        {"novars::nothing()", "0|"},
        {"novars::y", "!error(namespace \"novars\" does not support variables)"},
        {"1 + novars::y", "!error(unknown name \"novars::y\")"},
        {"real novars::y = 1", "!error(namespace \"novars\" does not support variables)"},
        {"real novars::y;", "!error(namespace \"novars\" does not support variables)"},
        {"real extra = 1", "1.|"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(outcome(c.text), c.expect) << c.text;
}

TEST(NameSpaceUse, ArgumentsAreBoundByKindWithOptionalOnesKeepingTheirDefault)
{
    register_spaces();
    // A trailing comma counts as an omitted optional argument, so opt(1,) is 1 + 0.5, but cat("a",
    // ) is an error as its second argument is mandatory. An argument may itself be a list of
    // expressions whose last value counts: cat("a"; "b", 1) gives "b1". Numbers convert to bool,
    // so not(0.5) is 0.
    static const evaltest::Case cases[] = {
        {"extra::opt(2, 1)", "3.|"},
        {"extra::opt()", "!error(integer argument expected)"},
        {"extra::opt(1,)", "1.5|"},
        {"extra::cat(\"a\", 1.5)", "\"a1.5\"|"},
        {"extra::cat(\"n\", \"s\")", "\"n\"s\"\"|"},
        {"extra::cat()", "!error(string argument expected)"},
        {"extra::cat(\"a\")", "!error(mandatory argument expected)"},
        {"extra::cat(\"a\", )", "!error(argument expected)"},
        {"extra::cat(\"a\"; \"b\", 1)", "\"b1\"|"},
        {"extra::cat(1, 1)", "!wrongtype(cannot cast \"integer\" into \"string\")"},
        {"extra::not(0.5)", "0|"},
        {"extra::not()", "!error(bool argument expected)"},
        {"extra::checked(1)", "10.|"},
        {"extra::checked(-1)", "!error(checked: error negative)"},
        {"extra::odd(1)", "!error()"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(outcome(c.text), c.expect) << c.text;
    // These two stand outside the table because opt_omitted holds only the latest call and has to
    // be looked at right after it.
    EXPECT_EQ(outcome("extra::opt(2)"), "2.5|");
    EXPECT_TRUE(opt_omitted);
    EXPECT_EQ(outcome("extra::opt(2, 0)"), "2.|");
    EXPECT_FALSE(opt_omitted);
}

TEST(FunctionRecord, CopiesAreIndependentOfTheRegisteredRecord)
{
    MathParser::NameSpace *def = il::parser().GetNameSpace("default");
    ASSERT_NE(def, nullptr);
    EXPECT_TRUE(def->IsFunc("sprintf"));
    EXPECT_FALSE(def->IsFunc("pi"));
    EXPECT_EQ(def->GetTable(), &il::table());
    MathParser::MathFunc_t *f = def->GetFunc("sin");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->name, "sin");
    EXPECT_EQ(f->nameSpace, def);
    ASSERT_EQ(f->args.size(), 2u);
    EXPECT_EQ(f->args[0]->Type(), MathParser::ArgReal);
    at<MathParser::MathArgReal_t>(f->args, 1)() = 0.5;
    // Set before the copy is made, so that the copy can be seen to take over the flags as well as
    // the value.
    f->args[1]->SetFlag(MathParser::ArgOmitted);
    EXPECT_DOUBLE_EQ(def->EvalFunc(f).GetReal(), 0.479425538604203);
    MathParser::MathFunc_t copy(*f);
    // The copy must have holders of its own; with shared ones, writing an argument in one record
    // would change the other.
    EXPECT_NE(copy.args[1], f->args[1]);
    EXPECT_EQ(at<MathParser::MathArgReal_t>(copy.args, 1)(), 0.5);
    EXPECT_TRUE(copy.args[1]->IsFlag(MathParser::ArgOmitted));
    delete f;
    MathParser::MathFunc_t *g = def->GetFunc("sin");
    // The 0.5 and the flag went into the first record only. A new one from GetFunc starts again
    // from the registered default, 0 with no flags. The caller deletes each record it gets.
    EXPECT_EQ(at<MathParser::MathArgReal_t>(g->args, 1)(), 0.0);
    EXPECT_EQ(g->args[1]->GetFlags(), 0u);
    delete g;
    EXPECT_EQ(def->GetFunc("nosuch"), nullptr);
}

TEST(FunctionRecord, HoldersKeepFlagsAndPrintTheirValues)
{
    MathParser::MathArgReal_t r(2.5, MathParser::ArgOptional);
    EXPECT_TRUE(r.IsFlag(MathParser::ArgOptional));
    EXPECT_FALSE(r.IsFlag(MathParser::ArgOmitted));
    r.SetFlag(MathParser::ArgOmitted);
    // Flags combine as bits: ArgOptional is 1, as the assignment further down shows, and
    // ArgOmitted adds 2. Setting one keeps the other.
    EXPECT_EQ(r.GetFlags(), 3u);
    MathParser::MathArg_t *c = r.Copy();
    EXPECT_EQ(c->Type(), MathParser::ArgReal);
    EXPECT_EQ(c->GetFlags(), 3u);
    delete c;
    MathParser::MathArgInt_t i(0);
    // Assignment takes over the flags together with the value; i had none before and ends with 1.
    i = MathParser::MathArgInt_t(7, MathParser::ArgOptional);
    EXPECT_EQ(i(), 7);
    EXPECT_EQ(i.GetFlags(), 1u);
    std::ostringstream out;
    out << r << ' ' << i << ' ' << MathParser::MathArgBool_t(true) << ' ' << MathParser::MathArgString_t("s") << ' '
        << MathParser::MathArgVoid_t() << '.';
    // A string holder prints its bare text, without the quotes a typed value gets in cat(), and a
    // void holder prints nothing, which leaves the blank right before the final dot.
    EXPECT_EQ(out.str(), "2.5 7 1 s .");
    EXPECT_EQ(MathParser::MathArgAny_t().operator()().GetType(), TypedValue::VAR_UNKNOWN);
}
