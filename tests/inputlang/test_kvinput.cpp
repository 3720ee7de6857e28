/*
** test_kvinput.cpp: kvinput end to end: the examples of docs/inputlang.md
** (taken from the page itself, so the page and the program cannot drift
** apart), its command line, several files in one run, standard input, and
** bad files with their exit status, listing and error lines.
*/
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sys/wait.h>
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
    // Expected texts in these tests end their lines with a bare "\n", so both streams are folded
    // before any comparison; the exit status is passed on as it is.
    korvo_test::Result r = korvo_test::run("kvinput", args, dir, stdin_text);
    r.out = korvo_test::fold_crlf(r.out);
    r.err = korvo_test::fold_crlf(r.err);
    return r;
}

/* Whether line matches pattern, in which "..." stands for any text. */
bool matches(const std::string &line, const std::string &pattern)
{
    std::string::size_type dots = pattern.find("...");
    // The end of the recursion: a pattern without dots must equal all that is left of the line,
    // which ties the match to the line's end.
    if (dots == std::string::npos)
        return line == pattern;
    std::string head = pattern.substr(0, dots);
    std::string rest = pattern.substr(dots + 3);
    // A line shorter than head compares unequal here, so the loop below starts at a position
    // within the line and substr() cannot throw.
    if (line.compare(0, head.size(), head) != 0)
        return false;
    // Tries every length for the skipped text, from none upward. The bound includes line.size(),
    // where the remainder is empty: without it a pattern ending in "..." would never match, as its
    // empty rest equals only an empty remainder.
    for (std::string::size_type at = head.size(); at <= line.size(); at++) {
        if (matches(line.substr(at), rest))
            return true;
    }
    return false;
}

// Splits text at its newlines. A final newline adds no empty line, so "a\n" and "a" both give one
// line, and an empty text gives none.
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
    // Both texts are split the same way, so a final newline in one and not in the other makes no
    // difference here; tests that care about it compare the strings directly.
    std::vector<std::string> got = lines(text), want = lines(pattern);
    bool same = got.size() == want.size();
    // Stops at the first line that differs. As same starts out false when the counts differ,
    // want[i] is never read past its end.
    for (size_t i = 0; same && i < got.size(); i++)
        same = matches(got[i], want[i]);
    EXPECT_TRUE(same) << what << ": got\n" << text << "\nwanted\n" << pattern;
}

/* One example of the user documentation: an input block, the output block
** that follows it, and the stderr block that may follow that. */
struct Example {
    int line;          /* where the input block starts in the page */
    std::string input; /* example.inp */
    std::string out;   /* kvinput's standard output */
    std::string err;   /* its standard error */
};

std::vector<Example> examples(const std::string &page)
{
    std::vector<Example> v;
    std::istringstream in(page);
    std::string line;
    int n = 0;
    std::string *block = nullptr; /* the block being read, or null */
    std::string last;             /* info string of the last block closed */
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
    // With no examples found the loop below would check nothing and the test would pass; the
    // minimum guards against a changed fence style going unnoticed.
    ASSERT_GE(ex.size(), 5U) << "the page lost its examples";
    for (const Example &e : ex) {
        // A new directory for each example, so that no file of one run is there for the next.
        TempDir dir;
        korvo_test::write_file(dir.file("example.inp"), e.input);
        korvo_test::Result r = kvinput({"example.inp"}, dir.path());
        std::string where = "docs/inputlang.md:" + std::to_string(e.line);
        // The page does not state the exit status, so it is derived from the stderr block: one
        // with a "kvinput: error" line means 1, while a block of warnings alone, or none, means 0.
        bool failing = e.err.find("kvinput: error") != std::string::npos;
        EXPECT_EQ(r.status, failing ? 1 : 0) << where << "\n" << r.err;
        expect_lines(r.out, e.out, where + " standard output");
        expect_lines(r.err, e.err, where + " standard error");
    }
}

// Compared as a whole, tabs and newlines included: on standard error after a refusal's own line,
// on standard output for --help.
const char usage[] = "usage: kvinput FILE...\n"
                     "\treads solver input files (\"-\": standard input) in order and lists\n"
                     "\tevery statement with its arguments evaluated; remark, print symbol\n"
                     "\ttable, set, setenv and exit are carried out instead; the first error\n"
                     "\tends the run with status 1\n";

TEST(KvinputCommandLine, RefusalsPrintTheUsageTextAndEndWithStatusOne)
{
    TempDir dir;
    // A wrong command line gets the usage text after its error line, whereas a file that cannot be
    // opened gets the error line alone. The empty first list runs the program without arguments.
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
    if (!korvo_test::windows_build()) {
        /* A directory opens, and its reading fails. */
        korvo_test::Result r = kvinput({"."}, dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "kvinput: cannot read .: Is a directory\n");
    }
    korvo_test::Result help = kvinput({"--help"}, dir.path());
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, usage);
    EXPECT_EQ(help.err, "");
}

// The value of span has to survive from the first file through standard input into the last: 2.5,
// then 2.5 + 1 = 3.5, then 2 * 2.5, listed as "5.". The "-" between the names shows that standard
// input is read in its place in the order, and the set statement itself is not listed.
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

// Both the rest of a.inp and all of b.inp follow the exit, so a listing of just "a;" shows that
// exit ends more than its own file, and with success.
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
    std::string name; /* file name, with a directory part or not */
    std::string text; /* its contents */
    std::string out;  /* what is listed before the error */
    std::string err;  /* standard error, "..." as in matches() */
};

const BadFile bad_files[] = {
    {"cut.inp", "node: 1;\nnode", "node: 1;\n",
     "Parser error in HighParser::GetDescription, semicolon expected at line 2, file <cut.inp>\n"
     "kvinput: error at line 2, file <cut.inp>: the input ends inside the statement \"node\", before its \";\"\n"},
    {"sub/sep.inp", "node: 1, 2;\n\nnode: 3 4;\nnext: 5;\n", "node: 1, 2;\n",
     "[...] (separator expected) at line 3\n"
     "HighParser::GetValue(): error return from MathParser at line 3, file <sub\\sep.inp>\n"
     "kvinput: error at line 3, file <sub\\sep.inp>: separator expected\n"},
    {"head.inp", "3: 1;\n", "",
     "Parser error in HighParser::GetDescription, keyword expected at line 1, file <head.inp>\n"
     "kvinput: error at line 1, file <head.inp>: a statement head expected: a word, not a number or sign\n"},
    {"type.inp", "set: integer n = \"x\";\n", "",
     "HighParser::GetValue(): [...] (cannot cast \"string\" into \"integer\") at line 1, file <type.inp>\n"
     "kvinput: error at line 1, file <type.inp>: cannot cast \"string\" into \"integer\"\n"},
    {"string.inp", "node: \"open;\n", "",
     "[...] (separator expected) at line 2\n"
     "HighParser::GetValue(): error return from MathParser at line 2, file <string.inp>\n"
     "kvinput: error at line 2, file <string.inp>: separator expected\n"},
    {"exit.inp", "exit: 1;\n", "",
     "Parser error in ExitDR::Read(), semicolon expected at line 1, file <exit.inp>\n"
     "kvinput: error at line 1, file <exit.inp>: exit takes no arguments: \"exit;\"\n"},
    /* Errors whose detail text is empty: kvinput says what is wrong. */
    {"remark.inp", "remark: ;\n", "line 1, file <remark.inp>: ",
     "kvinput: error at line 1, file <remark.inp>: a value of no type, such as an empty argument, where a value "
     "is needed\n"},
    {"subnormal.inp", "node: 1e-310;\n", "",
     "HighParser::GetValue(): error return from MathParser at line 1, file <subnormal.inp>\n"
     "kvinput: error at line 1, file <subnormal.inp>: a real literal below REAL_MIN, too small to keep its "
     "precision (subnormal)\n"},
    {"stop.inp", "node: 1;\nset: stop(1, 1);\nnode: 2;\n", "node: 1;\nmp_stop(FAILURE)\n",
     "kvinput: error at line 2, file <stop.inp>: stop() ended the input as a failure\n"},
    {"set.inp", "set;\n", "",
     "Parser error in SetDR::Read(), arg expected at line 1, file <set.inp>\n"
     "kvinput: error at line 1, file <set.inp>: set needs an expression: \"set: expression;\"\n"},
    {"sprintf.inp", "node: sprintf(\"x%511d\", 1);\n", "",
     "kvinput: error at line 1, file <sprintf.inp>: sprintf: the formatted text is longer than 511 characters\n"},
    {"plugin.inp", "probe: [gauge, g1];\n", "",
     " plugin 'gauge' not supported\n"
     "HighParser::GetValue(): error return from MathParser at line 1, file <plugin.inp>\n"
     "kvinput: error at line 1, file <plugin.inp>: a plug-in text that cannot be read (the line above names the "
     "fault; kvinput registers no plug-ins)\n"},
    /* A built-in statement cut off by the end of the input. */
    {"builtin.inp", "node: 1;\nprint symbol table: nosuch", "node: 1;\n",
     "PrintSymbolTableDR::Read(): warning, unable to find namespace \"nosuch\" at line 2, file <builtin.inp>\n"
     "kvinput: error at line 2, file <builtin.inp>: the input ends inside the statement \"printsymboltable\"\n"},
    /* Input the parser takes for ended before the end of the file. */
    {"comment.inp", "a: 1; /* open\nb: 2;\n", "a: 1;\n",
     "kvinput: error at line 3, file <comment.inp>: input ends inside a comment that opens at line 1\n"},
    {"argcomment.inp", "a: 1;\n\nb: 1 /* open\n, 2;\n", "a: 1;\n",
     "[...] (separator expected) at line 5\n"
     "HighParser::GetValue(): error return from MathParser at line 5, file <argcomment.inp>\n"
     "kvinput: error at line 5, file <argcomment.inp>: input ends inside a comment that opens at line 3\n"},
    {"ff.inp", "a: 1;\n\xff b: 2;\n", "a: 1;\n",
     "kvinput: error at line 2, file <ff.inp>: the byte 0xFF, which the parser takes for the end of the input: "
     "the rest of the file is not read\n"},
    {"ffarg.inp", "a: 1;\nb: yes, \xff 2;\n", "a: 1;\n",
     "kvinput: error at line 2, file <ffarg.inp>: the byte 0xFF, which the parser takes for the end of the "
     "input: the rest of the file is not read\n"},
    /* Bytes the parser reads otherwise than the file looks: refused before
    ** any statement is read. */
    {"cr.inp", "# header\ra: 1;\rb: 2;\r", "",
     "kvinput: error at line 1, file <cr.inp>: a line ends in a carriage return alone: lines must end in LF or "
     "CR LF (a \"#\" comment runs on past a CR)\n"},
    {"crlate.inp", "a: 1;\r\nb: 2;\r\nc: 3;\rd: 4;\r\n", "",
     "kvinput: error at line 3, file <crlate.inp>: a line ends in a carriage return alone: lines must end in LF "
     "or CR LF (a \"#\" comment runs on past a CR)\n"},
    /* (No case file is called nul, con or aux: Windows opens its devices
    ** under those names.) */
    {"zero.inp", std::string("exit\0junk;\n", 11), "",
     "kvinput: error at line 1, file <zero.inp>: a NUL byte, which no input file holds (a head or keyword would "
     "end there)\n"},
    {"nullate.inp", std::string("a: 1;\nb: 2;\nc\0d: 3;\n", 20), "",
     "kvinput: error at line 3, file <nullate.inp>: a NUL byte, which no input file holds (a head or keyword "
     "would end there)\n"},
    /* A Ctrl-Z is no end of file (a Windows text stream would stop there). */
    {"ctrlz.inp", "a: 1;\n\x1a b: 2;\n", "a: 1;\n",
     "Parser error in HighParser::GetDescription, keyword expected at line 2, file <ctrlz.inp>\n"
     "kvinput: error at line 2, file <ctrlz.inp>: a statement head expected: a word, not a number or sign\n"},
};

TEST(KvinputRun, TheFirstErrorEndsTheRunWithItsLineData)
{
    for (const BadFile &b : bad_files) {
        TempDir dir;
        if (b.name.find('/') != std::string::npos) {
            // The subdirectory must exist before the file is written into it. The quotes keep the
            // shell from splitting the path.
            ASSERT_EQ(std::system(("mkdir -p '" + dir.path() + "/sub'").c_str()), 0);
        }
        korvo_test::write_file(dir.file(b.name), b.text);
        korvo_test::Result r = kvinput({b.name}, dir.path());
        EXPECT_EQ(r.status, 1) << b.name;
        EXPECT_EQ(r.out, b.out) << b.name;
        expect_lines(r.err, b.err, b.name);
    }
}

// The input stops after the colon, with neither a namespace nor a ";". The listing is written all
// the same, so only the status and the error line tell that the statement was cut.
TEST(KvinputRun, TheWholeLibraryListingOfACutStatementIsNoSuccess)
{
    TempDir dir;
    korvo_test::write_file(dir.file("cut.inp"), "print symbol table:");
    korvo_test::Result r = kvinput({"cut.inp"}, dir.path());
    EXPECT_EQ(r.status, 1);
    // The first 50 characters, up to and including the "<", are the fixed heading; the symbols
    // listed after it are not compared.
    EXPECT_EQ(r.out.compare(0, 50, "namespace \"default\" symbol table at line 1, file <"), 0) << r.out;
    EXPECT_EQ(r.err, "kvinput: error at line 1, file <cut.inp>: the input ends inside the statement "
                     "\"printsymboltable\"\n");
}

TEST(KvinputRun, ARemarkBetweenAKeywordAndItsSeparatorIsABlank)
{
    TempDir dir;
    korvo_test::write_file(dir.file("remarks.inp"), "a: yes # c\n, 2;\n"
                                                    "b: yes /* c */, no # c\n# d\n;\n"
                                                    "set: real x = 1;\n"
                                                    "c: x /* c */ + 1, x # c\n* 3, Crank Nicolson /* c */;\n"
                                                    "d: 1;\n");
    korvo_test::Result r = kvinput({"remarks.inp"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "a: yes, 2;\nb: yes, no;\nc: 2., 3., CrankNicolson;\nd: 1;\n");
    EXPECT_EQ(r.err, "");
}

TEST(KvinputRun, AListingThatCannotBeWrittenEndsWithStatusOne)
{
    if (korvo_test::windows_build())
        GTEST_SKIP() << "no /dev/full for a Windows program";
    TempDir dir;
    korvo_test::write_file(dir.file("ok.inp"), "node: 1;\n");
    // Goes through the shell because standard output must be /dev/full, where every write fails
    // for lack of space. The cd makes ok.inp resolve and puts err.txt into the temporary
    // directory.
    std::string cmd = "cd '" + dir.path() + "' && '" + korvo_test::bin_path("kvinput") +
                      "' ok.inp > /dev/full 2> err.txt";
    int status = std::system(cmd.c_str());
    // system() returns a wait status, from which an exit code may be taken only if the process
    // ended normally.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // The shell also returns nonzero when the cd or the start of the program fails, so this text
    // is what proves that the write error caused the status.
    EXPECT_EQ(korvo_test::read_file(dir.file("err.txt")),
              "kvinput: cannot write the listing: No space left on device\n");
}

// Messages give "(stdin)" where a file's name would stand, both in the remark on standard output
// and in the error. The values "1 2" lack a separator, which makes the second statement fail.
TEST(KvinputRun, StandardInputHasItsOwnName)
{
    TempDir dir;
    korvo_test::Result r = kvinput({"-"}, dir.path(), "remark: 1;\nnode: 1 2;\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "line 1, file <(stdin)>: 1\n");
    // Searched for instead of compared, because the parser's own lines may come before it and the
    // reason follows it.
    EXPECT_NE(r.err.find("kvinput: error at line 2, file <(stdin)>: "), std::string::npos) << r.err;
}

} // namespace
