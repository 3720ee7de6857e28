/*
** test_kvinput.cpp: kvinput end to end: the examples of docs/inputlang.md
** (taken from the page itself, so the page and the program cannot drift
** apart), its command line, several files in one run, standard input, and
** bad files with their exit status, listing and error lines.
*/
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "process.h"

using korvo_test::TempDir;

namespace {

/* kvinput run in dir; its output with CR LF folded. */
korvo_test::Result kvinput(const std::vector<std::string> &args, const std::string &dir,
                           const std::string &stdin_text = "")
{
    korvo_test::Result r = korvo_test::run("kvinput", args, dir, stdin_text);
    r.out = korvo_test::fold_crlf(r.out);
    r.err = korvo_test::fold_crlf(r.err);
    return r;
}

/* Whether line matches pattern, in which "..." stands for any text. */
bool matches(const std::string &line, const std::string &pattern)
{
    std::string::size_type dots = pattern.find("...");
    if (dots == std::string::npos)
        return line == pattern;
    std::string head = pattern.substr(0, dots);
    std::string rest = pattern.substr(dots + 3);
    if (line.compare(0, head.size(), head) != 0)
        return false;
    for (std::string::size_type at = head.size(); at <= line.size(); at++) {
        if (matches(line.substr(at), rest))
            return true;
    }
    return false;
}

std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> v;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        v.push_back(line);
    return v;
}

/* text holds exactly the lines of pattern ("..." as in matches()). */
void expect_lines(const std::string &text, const std::string &pattern, const std::string &what)
{
    std::vector<std::string> got = lines(text), want = lines(pattern);
    bool same = got.size() == want.size();
    for (size_t i = 0; same && i < got.size(); i++)
        same = matches(got[i], want[i]);
    EXPECT_TRUE(same) << what << ": got\n" << text << "\nwanted\n" << pattern;
}

/* One example of the user documentation: an input block, the output block
** that follows it, and the stderr block that may follow that. */
struct Example {
    int line;                   /* where the input block starts in the page */
    std::string input;          /* example.inp */
    std::string out;            /* kvinput's standard output */
    std::string err;            /* its standard error */
};

std::vector<Example> examples(const std::string &page)
{
    std::vector<Example> v;
    std::istringstream in(page);
    std::string line;
    int n = 0;
    std::string *block = nullptr;   /* the block being read, or null */
    std::string last;               /* info string of the last block closed */
    while (std::getline(in, line)) {
        n++;
        if (block != nullptr) {
            if (line == "```") {
                block = nullptr;
                continue;
            }
            *block += line + "\n";
            continue;
        }
        if (line == "```input") {
            v.push_back(Example{n, "", "", ""});
            block = &v.back().input;
            last = "input";
        } else if (line == "```output" && !v.empty() && last == "input") {
            block = &v.back().out;
            last = "output";
        } else if (line == "```stderr" && !v.empty() && last == "output") {
            block = &v.back().err;
            last = "stderr";
        } else if (line.compare(0, 3, "```") == 0) {
            ADD_FAILURE() << "docs/inputlang.md:" << n << ": a block that is no part of an example: " << line;
        }
    }
    return v;
}

TEST(KvinputDocumentation, EveryExampleOfThePageRunsAsShown)
{
    std::ifstream f(std::string(KORVO_SOURCE_DIR) + "/docs/inputlang.md");
    ASSERT_TRUE(f) << "docs/inputlang.md is missing";
    std::ostringstream page;
    page << f.rdbuf();
    std::vector<Example> ex = examples(page.str());
    ASSERT_GE(ex.size(), 5U) << "the page lost its examples";
    for (const Example &e : ex) {
        TempDir dir;
        korvo_test::write_file(dir.file("example.inp"), e.input);
        korvo_test::Result r = kvinput({"example.inp"}, dir.path());
        std::string where = "docs/inputlang.md:" + std::to_string(e.line);
        bool failing = e.err.find("kvinput: error") != std::string::npos;
        EXPECT_EQ(r.status, failing ? 1 : 0) << where << "\n" << r.err;
        expect_lines(r.out, e.out, where + " standard output");
        expect_lines(r.err, e.err, where + " standard error");
    }
}

const char usage[] = "usage: kvinput FILE...\n"
                     "\treads solver input files (\"-\": standard input) in order and lists\n"
                     "\tevery statement with its arguments evaluated; remark, print symbol\n"
                     "\ttable, set, setenv and exit are carried out instead; the first error\n"
                     "\tends the run with status 1\n";

TEST(KvinputCommandLine, RefusalsPrintTheUsageTextAndEndWithStatusOne)
{
    TempDir dir;
    struct {
        std::vector<std::string> args;
        std::string err;
    } refusals[] = {
        {{}, std::string("kvinput: no input file\n") + usage},
        {{"-x"}, std::string("kvinput: unknown option -x\n") + usage},
        {{"a.inp", "--verbose"}, std::string("kvinput: unknown option --verbose\n") + usage},
        {{"nosuch.inp"}, "kvinput: cannot open nosuch.inp: No such file or directory\n"},
    };
    for (const auto &c : refusals) {
        korvo_test::Result r = kvinput(c.args, dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
    korvo_test::Result help = kvinput({"--help"}, dir.path());
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, usage);
    EXPECT_EQ(help.err, "");
}

TEST(KvinputRun, FilesAreReadInOrderWithOneSymbolTable)
{
    TempDir dir;
    korvo_test::write_file(dir.file("first.inp"), "set: real span = 2.5;\nfirst: span;\n");
    korvo_test::write_file(dir.file("second.inp"), "second: 2 * span;\n");
    korvo_test::Result r = kvinput({"first.inp", "-", "second.inp"}, dir.path(), "middle: span + 1;\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "first: 2.5;\nmiddle: 3.5;\nsecond: 5.;\n");
    EXPECT_EQ(r.err, "");
}

TEST(KvinputRun, ExitEndsTheWholeRunInOrder)
{
    TempDir dir;
    korvo_test::write_file(dir.file("a.inp"), "a;\nexit;\nnot: listed;\n");
    korvo_test::write_file(dir.file("b.inp"), "not read;\n");
    korvo_test::Result r = kvinput({"a.inp", "b.inp"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "a;\n");
}

struct BadFile {
    std::string name;           /* file name, with a directory part or not */
    std::string text;           /* its contents */
    std::string out;            /* what is listed before the error */
    std::string err;            /* standard error, "..." as in matches() */
};

const BadFile bad_files[] = {
    {"cut.inp", "node: 1;\nnode",
     "node: 1;\n",
     "Parser error in HighParser::GetDescription, semicolon expected at line 2, file <cut.inp>\n"
     "kvinput: error at line 2, file <cut.inp>: [...]\n"},
    {"sub/sep.inp", "node: 1, 2;\n\nnode: 3 4;\nnext: 5;\n",
     "node: 1, 2;\n",
     "[...] (separator expected) at line 3\n"
     "HighParser::GetValue(): error return from MathParser at line 3, file <sub\\sep.inp>\n"
     "kvinput: error at line 3, file <sub\\sep.inp>: [...] (separator expected)\n"},
    {"head.inp", "3: 1;\n",
     "",
     "Parser error in HighParser::GetDescription, keyword expected at line 1, file <head.inp>\n"
     "kvinput: error at line 1, file <head.inp>: [...]\n"},
    {"type.inp", "set: integer n = \"x\";\n",
     "",
     "HighParser::GetValue(): [...] (cannot cast \"string\" into \"integer\") at line 1, file <type.inp>\n"
     "kvinput: error at line 1, file <type.inp>: [...] (cannot cast \"string\" into \"integer\")\n"},
    {"string.inp", "node: \"open;\n",
     "",
     "[...] (separator expected) at line 2\n"
     "HighParser::GetValue(): error return from MathParser at line 2, file <string.inp>\n"
     "kvinput: error at line 2, file <string.inp>: [...] (separator expected)\n"},
    {"exit.inp", "exit: 1;\n",
     "",
     "Parser error in ExitDR::Read(), semicolon expected at line 1, file <exit.inp>\n"
     "kvinput: error at line 1, file <exit.inp>: [...]\n"},
};

TEST(KvinputRun, TheFirstErrorEndsTheRunWithItsLineData)
{
    for (const BadFile &b : bad_files) {
        TempDir dir;
        if (b.name.find('/') != std::string::npos) {
            ASSERT_EQ(std::system(("mkdir -p '" + dir.path() + "/sub'").c_str()), 0);
        }
        korvo_test::write_file(dir.file(b.name), b.text);
        korvo_test::Result r = kvinput({b.name}, dir.path());
        EXPECT_EQ(r.status, 1) << b.name;
        EXPECT_EQ(r.out, b.out) << b.name;
        expect_lines(r.err, b.err, b.name);
    }
}

TEST(KvinputRun, StandardInputHasItsOwnName)
{
    TempDir dir;
    korvo_test::Result r = kvinput({"-"}, dir.path(), "remark: 1;\nnode: 1 2;\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "line 1, file <(stdin)>: 1\n");
    EXPECT_NE(r.err.find("kvinput: error at line 2, file <(stdin)>: "), std::string::npos) << r.err;
}

} // namespace
