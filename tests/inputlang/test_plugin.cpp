/*
** test_plugin.cpp: plug-ins through a small test plug-in, "gauge", whose
** value counts its reads: the bracketed text with its quoting, escapes,
** trimming and field limit, every refusal with its line, the plug-in
** variable, and the registry's order.
*/
#include "test_eval_support.h"

#include "verbosity.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using evaltest::outcome;

namespace {

std::vector<std::string> last_args; /* what the last gauge made was given */
bool last_args_terminated = false;  /* its argv ended with a null pointer */

/* An integer that counts its reads; "fail" as the first argument refuses. */
class Gauge : public MathParser::PlugIn {
public:
    explicit Gauge(MathParser &p, int start) : PlugIn(p), reads(start) {}
    const char *sName() const override { return "gauge"; }
    int ReadArgs(int argc, const char *const *argv) override
    {
        last_args.assign(argv, argv + argc);
        // This reads one element past the arguments, so argv must always have argc + 1 entries,
        // even when argc is 0.
        last_args_terminated = argv[argc] == nullptr;
        if (argc > 0 && last_args[0] == "fail")
            throw ErrGeneric(KORVO_EXCEPT_ARGS("gauge refuses"));
        return 0;
    }
    TypedValue::Type GetType() const override { return TypedValue::VAR_INT; }
    // GetVal is const, hence the mutable counter. It counts up before it returns, so a gauge
    // started at 0 gives 1 on its first read.
    TypedValue GetVal() const override { return TypedValue(Int(++reads)); }

private:
    mutable int reads; /* reads so far (or the start value) */
};

MathParser::PlugIn *make_gauge(MathParser &mp, void *arg)
{
    // The start value is read through arg each time a gauge is made, so every new variable counts
    // from the start again, independently of the others.
    return new Gauge(mp, *static_cast<int *>(arg));
}

/* Registers gauge (counting from 0) and twice "Twin" (from 100, then from
** 200), once per process. */
void register_plugins()
{
    // Static, because the registry is given their addresses and make_gauge reads them later, long
    // after this function has returned.
    static int zero = 0, hundred = 100, two_hundred = 200;
    static bool done = false;
    if (done)
        return;
    done = true;
    MathParser &mp = il::parser();
    EXPECT_EQ(mp.RegisterPlugIn("Gauge", make_gauge, &zero), 0);
    EXPECT_EQ(mp.RegisterPlugIn("Twin", make_gauge, &hundred), 0);
    EXPECT_EQ(mp.RegisterPlugIn("Twin", make_gauge, &two_hundred), 0);
}

} // namespace

TEST(PlugIn, TextMakesAVariableThatReadsThePlugInAtEveryUse)
{
    register_plugins();
    EXPECT_EQ(outcome("[gauge, g1, a, b]"), "1|");
    EXPECT_EQ(last_args, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(last_args_terminated);
    // Making g1 was read number one. The first statement here is the second read, and the sum
    // takes the third and fourth: 3 + 4 = 7.
    EXPECT_EQ(outcome("g1; g1 + g1"), "2|7|");
    const NamedValue *g1 = il::table().Get("g1");
    ASSERT_NE(g1, nullptr);
    // The variable is constant to assignments but may change by itself, so its value must be
    // fetched at each use and not be kept from an earlier one.
    EXPECT_FALSE(g1->IsVar());
    EXPECT_TRUE(g1->Const());
    EXPECT_TRUE(g1->MayChange());
    EXPECT_STREQ(g1->GetTypeName(), "integer");
    EXPECT_EQ(outcome("g1 = 3"), "!error(cannot assign const named value \"g1\")");
    EXPECT_EQ(outcome("real g1 = 3"), "!error(cannot redefine var \"g1\")");
    EXPECT_EQ(outcome("ifndef real g1 = 3"), "!error(cannot redefine non-var named value \"g1\")");
    EXPECT_EQ(outcome("1 + [gauge, g1b]"), "2|");
    EXPECT_EQ(outcome("[gauge, g1c] x"), "!error(statement separator expected)");
}

TEST(PlugIn, FieldsAreTrimmedUnquotedAndUnescaped)
{
    register_plugins();
    // Each row needs a fresh variable name, as names stay defined, and the fresh gauge explains
    // why every result is 1. Quotes protect commas and brackets but not outer blanks: " a " still
    // becomes "a". An escape that is not known keeps its backslash, as in a\yb.
    static const struct {
        const char *text;
        std::vector<std::string> args;
    } cases[] = {
        {"[ gauge ,  g2 ]", {}},
        {"[gauge, g3, \"a, b\"]", {"a, b"}},
        {"[gauge, g3a, \" a \" , b]", {"a", "b"}},
        {"[gauge, g3b, \"a\\nb\"]", {"a\nb"}},
        {"[gauge, g3c, \"a\\yb\"]", {"a\\yb"}},
        {"[gauge, g3d, a\\,b, c\\]]", {"a,b", "c]"}},
        {"[gauge, g3e, x\"q,r\", \"]\"]", {"xq,r", "]"}},
        {"[gauge, g3f,\n  multi\n]", {"multi"}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(outcome(c.text), "1|") << c.text;
        EXPECT_EQ(last_args, c.args) << c.text;
    }
    EXPECT_NE(il::table().Get("g2"), nullptr);
}

TEST(PlugIn, MalformedTextsAreRefusedWithTheirLine)
{
    register_plugins();
    static const struct {
        const char *text;
        const char *result;
        const char *line; /* what goes to std::cerr first */
    } cases[] = {
        {"[gauge, g4, \"a\" x]", "!error()", "need a separator after closing quotes\n"},
        {"[gauge]", "!error()", "illegal or missing plugin variable name\n"},
        {"[gauge, ]", "!error()", "illegal or missing plugin variable name\n"},
        {"[, g5]", "!error()", "illegal or missing plugin name\n"},
        {"[gauge, pi]", "!defined(pi)", "variable \"pi\" already defined\n"},
        {"[nosuch, g6]", "!error()", " plugin 'nosuch' not supported\n"},
        {"[gauge, g9", "!error()", "eof encountered while parsing plugin\n"},
        {"[gauge, g9a, \"open]", "!error()", "eof encountered while parsing plugin\n"},
        {"[gauge, g10, fail]", "!generic(gauge refuses)", ""},
    };
    for (const auto &c : cases) {
        std::string err;
        EXPECT_EQ(outcome(c.text, &err), c.result) << c.text;
        // Only the beginning of the error text is compared, so more may follow it. For the row
        // with an empty line this checks nothing, and the exception text carries the test.
        EXPECT_EQ(err.substr(0, std::string(c.line).size()), c.line) << c.text;
    }
    // A plug-in that refuses its arguments leaves no variable behind, so the name stays free.
    EXPECT_EQ(il::table().Get("g10"), nullptr);
    il::Capture quiet;
    // At this level the message is dropped, but the exception is still thrown.
    fSilent = 2;
    std::string err;
    EXPECT_EQ(outcome("[nosuch, g6]", &err), "!error()");
    EXPECT_EQ(err, "");
}

TEST(PlugIn, AFieldHoldsAtMost1023Characters)
{
    register_plugins();
    EXPECT_EQ(outcome("[gauge, g7," + std::string(1023, 'x') + "]"), "1|");
    EXPECT_EQ(last_args, (std::vector<std::string>{std::string(1023, 'x')}));
    std::string err;
    EXPECT_EQ(outcome("[gauge, g8," + std::string(1024, 'x') + "]", &err), "!error()");
    EXPECT_EQ(err, "MathParser::readplugin(): buffer overflow\n");
}

TEST(PlugIn, TheLatestRegistrationOfANameIsUsedWhateverItsCase)
{
    register_plugins();
    // Two plug-ins are registered as "Twin", starting at 100 and at 200. The result 201 shows that
    // the later one is found; the earlier would give 101.
    EXPECT_EQ(outcome("[TWIN, t1]"), "201|");
    il::Capture cap;
    fPedantic = 2;
    static int zero = 0;
    il::parser().RegisterPlugIn("Noted", make_gauge, &zero);
    EXPECT_EQ(cap.out(), "registering plugin \"Noted\"\n");
}
