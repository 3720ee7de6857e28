/*
** test_lowparser.cpp: the statement level: the remark skipper, the
** tokenizer's kinds, words packed across blanks and lines into a buffer
** that grows, comments continued across lines, and keyword tables that
** nest like scopes.
*/
#include "il_support.h"

#include "parser.h"
#include "parser_int.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

/* A parser whose current keyword table can be looked at. */
class ProbeParser : public HighParser {
public:
    ProbeParser(MathParser &mp, InputStream &in) : HighParser(mp, in) {}
    const KeyTable *Current() const { return KeyT; }
};

/* A text with the tokenizer over it. */
struct Low {
    explicit Low(const std::string &s) : text(s), hp(il::parser(), text.in()), lp(hp) {}
    InputStream &in() { return text.in(); }
    // The declaration order matters, because members are initialised in it whatever the
    // constructor's list says: hp is built on text.in() and lp on hp, so each must exist before
    // the next.
    il::Text text;
    ProbeParser hp;
    LowParser lp;
};

/* The tokens of a text: "word:abc", "num:<real>/<int>", the separator
** itself, "(end)"; an unknown one as "?" and what is left in the input. */
std::string tokens(const std::string &text)
{
    Low l(text);
    std::string out;
    // The cap of 50 tokens ends the loop even if the tokenizer keeps returning a token without
    // consuming input. The result then ends in "...", which no expected string contains.
    for (int n = 0; n < 50; ++n) {
        if (!out.empty())
            out += ' ';
        LowParser::Token k;
        try {
            // EndOfFile is thrown when the input ends while a word still waits for its separator,
            // so "head" gives "EndOfFile". A number needs no separator: "7" gives "num:7/7" and
            // the end is then an ordinary token.
            k = l.lp.GetToken(l.in());
        } catch (EndOfFile &) {
            return out + "EndOfFile";
        }
        switch (k) {
        case LowParser::WORD:
            out += std::string("word:") + l.lp.sGetWord();
            break;
        case LowParser::NUMBER: {
            char num[64];
            // Both readings of the same number are shown. The integer one drops the fraction
            // towards zero, so "-2.9" gives "-2.9/-2", and it stops at the largest int, so "1e300"
            // gives 2147483647.
            std::snprintf(num, sizeof num, "num:%g/%d", l.lp.dGetReal(), l.lp.iGetInt());
            out += num;
            break;
        }
        case LowParser::COMMA:
        case LowParser::COLON:
        case LowParser::SEMICOLON:
            // The separator kinds have their own character codes as enum values, so the cast alone
            // gives back the text.
            out += static_cast<char>(k);
            break;
        case LowParser::ENDOFFILE:
            return out + "(end)";
        case LowParser::UNKNOWN:
            // The rest tells how much a failed token used up. "$x" is left whole, whereas "-x;"
            // has lost its sign and leaves "x;", and "1e999;" has lost all its digits and leaves
            // ";".
            return out + "? rest=" + l.text.rest();
        default:
            return out + "kind " + std::to_string(k);
        }
    }
    return out + "...";
}

const char *const warn1 = "warning: '/*' inside a comment at line 1\n";

} // namespace

TEST(LowParserGetToken, EdgeCases)
{
    struct Row {
        std::string text;
        const char *tokens;
        const char *err; /* what goes to std::cerr */
    };
    const Row rows[] = {
        /* words: blanks and newlines dropped, separators left to be read */
        {"a b c,", "word:abc , (end)", ""},
        {"Print Symbol\n Table ;", "word:PrintSymbolTable ; (end)", ""},
        {"_x, y;", "word:_x , word:y ; (end)", ""},
        {"a#b/c;", "word:a#b/c ; (end)", ""},
        {":;,", ": ; , (end)", ""},
        {"head", "EndOfFile", ""},
        {"head  \n", "EndOfFile", ""},
        /* numbers */
        {"-1.5e3;", "num:-1500/-1500 ; (end)", ""},
        {".5,", "num:0.5/0 , (end)", ""},
        {"+7:", "num:7/7 : (end)", ""},
        {"12abc;", "num:12/12 word:abc ; (end)", ""},
        {"-2.9;", "num:-2.9/-2 ; (end)", ""},
        {"1e300;", "num:1e+300/2147483647 ; (end)", ""},
        {"7", "num:7/7 (end)", ""},
        /* no number after all: nothing recognised, the rest still readable */
        {"-x;", "? rest=x;", ""},
        {"1e999;", "? rest=;", ""},
        /* unknown characters stay in the input */
        {"$x", "? rest=$x", ""},
        {"a, $", "word:a , ? rest=$", ""},
        /* blanks, comments, the end */
        {"", "(end)", ""},
        {" \t\r\n\f\v ", "(end)", ""},
        {"\xff;", "(end)", ""},
        {"# note\n;", "; (end)", ""},
        {"# note", "(end)", ""},
        {"# note\\", "(end)", ""},
        {"/* note */;", "; (end)", ""},
        {"/* a /* b */ ;", "; (end)", warn1},
        {"/* a /* b /* c */ ;", "; (end)",
         "warning: '/*' inside a comment at line 1\n"
         "warning: '/*' inside a comment at line 1\n"},
        {"/* a\n /*/ ;", "; (end)", "warning: '/*' inside a comment at line 2\n"},
        {"/*/ still */ w;", "word:w ; (end)", ""},
        {"/** note **/ head;", "word:head ; (end)", ""},
        {"/* a ** b */ c;", "word:c ; (end)", ""},
        {"/* open", "(end)", ""},
        {"/* open *", "(end)", ""},
        /* a slash that opens no comment is what the input holds */
        {"/x", "? rest=/x", ""},
        {"/ x", "? rest=/ x", ""},
        {"/", "? rest=/", ""},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.text);
        // A new capture for every row keeps the warnings of one row out of the next. It has to
        // exist before tokens() runs, since the text is written to std::cerr during the call.
        il::Capture cap;
        EXPECT_EQ(tokens(r.text), r.tokens);
        EXPECT_EQ(cap.err(), r.err);
    }
}

TEST(SkipRemarks, ReturnsTheSignificantCharacterConsumed)
{
    struct Row {
        const char *text;
        int result;
        char c;           /* the character returned (result 0) */
        const char *rest; /* what is left */
    };
    // The result is 0 with the character in c, or -1 at the end of the input. A slash is known to
    // be no comment only by looking at what follows, and that following character must stay
    // readable: "/x" returns '/' and leaves "x".
    const Row rows[] = {
        {"  x;", 0, 'x', ";"},
        {"# c\n /* d */ ;", 0, ';', ""},
        {"/x", 0, '/', "x"},
        {"/", 0, '/', ""},
        {"/ * not a comment", 0, '/', " * not a comment"},
        {"\n\n", -1, 0, ""},
        {"/* open", -1, 0, ""},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.text);
        Low l(r.text);
        char c = 0;
        EXPECT_EQ(skip_remarks(l.hp, l.in(), c), r.result);
        // With -1 there is no character to speak of, so c is compared only after a 0.
        if (r.result == 0) {
            EXPECT_EQ(c, r.c);
        }
        EXPECT_EQ(l.text.rest(), r.rest);
    }
}

TEST(SkipRemarks, ABackslashContinuesALineCommentInBothLineEndings)
{
    for (const char *eol : {"\n", "\r\n"}) {
        SCOPED_TRACE(eol[0] == '\r' ? "CR LF" : "LF");
        std::string e(eol);
        Low l("# first \\" + e + "second line of the comment" + e + "next;");
        EXPECT_EQ(l.lp.GetToken(l.in()), LowParser::WORD);
        EXPECT_STREQ(l.lp.sGetWord(), "next");
        EXPECT_EQ(l.in().GetLineNumber(), 3);
        /* Without the backslash the second line is a statement of its own. */
        Low plain("# first" + e + "second;");
        EXPECT_EQ(plain.lp.GetToken(plain.in()), LowParser::WORD);
        EXPECT_STREQ(plain.lp.sGetWord(), "second");
        EXPECT_EQ(plain.in().GetLineNumber(), 2);
    }
}

TEST(SkipRemarks, TheEndInsideABlockCommentIsNotedWithTheLineItOpensAt)
{
    Low open("a;\n\n  /* never\nclosed\n");
    EXPECT_EQ(open.lp.GetToken(open.in()), LowParser::WORD);
    EXPECT_EQ(open.lp.GetToken(open.in()), LowParser::SEMICOLON);
    EXPECT_EQ(open.in().GetOpenCommentLine(), 0);
    EXPECT_EQ(open.lp.GetToken(open.in()), LowParser::ENDOFFILE);
    EXPECT_EQ(open.in().GetOpenCommentLine(), 3);
    /* Closed comments and the plain end leave no note. */
    Low closed("/* a */ # b\n/* c\n */");
    EXPECT_EQ(closed.lp.GetToken(closed.in()), LowParser::ENDOFFILE);
    EXPECT_EQ(closed.in().GetOpenCommentLine(), 0);
    /* The expression lexer notes it alike. */
    MathParser &mp = il::parser();
    il::Text t("1 +\n/* open");
    MathParserTestAccess::Reset(mp, &t.in());
    EXPECT_EQ(mp.GetToken(), MathParser::TokValue);
    EXPECT_EQ(mp.GetToken(), MathParser::TokPlus);
    EXPECT_EQ(mp.GetToken(), MathParser::TokEndOfInput);
    EXPECT_EQ(t.in().GetOpenCommentLine(), 2);
    // The parser outlives t, so it must let go of the stream before t is destroyed at the end of
    // the test.
    MathParserTestAccess::Reset(mp, nullptr);
}

TEST(LowParserPackWords, AMultiWordHeadIsOneWordAndTheSeparatorIsNext)
{
    Low l("  Print Symbol\n\t Table\n: rest;");
    EXPECT_EQ(l.lp.GetToken(l.in()), LowParser::WORD);
    EXPECT_STREQ(l.lp.sGetWord(), "PrintSymbolTable");
    EXPECT_EQ(l.in().GetLineNumber(), 3);
    EXPECT_EQ(l.in().get(), ':');
}

TEST(LowParserPackWords, LongWordsGrowTheBufferAndKeepEveryCharacter)
{
    // The lengths lie just below, at and above 512 and 1024, where an off-by-one in growing would
    // show, and 5000 is far beyond both.
    for (size_t n : {510u, 511u, 512u, 600u, 1023u, 1024u, 5000u}) {
        SCOPED_TRACE(n);
        std::string word, text;
        for (size_t i = 0; i < n; ++i) {
            // The running alphabet makes a lost, doubled or shifted character change the word,
            // which a run of one letter would hide as long as the length came out right.
            word += static_cast<char>('a' + i % 26);
            text += word.back();
            // A blank, a newline and a blank go in after every 100 characters. Only text gets
            // them, not word, so the comparison also proves that packing drops them while the
            // buffer grows.
            if (i % 100 == 99)
                text += " \n ";
        }
        Low l(text + ";after;");
        EXPECT_EQ(l.lp.GetToken(l.in()), LowParser::WORD);
        EXPECT_EQ(std::string(l.lp.sGetWord()), word);
        EXPECT_EQ(l.lp.GetToken(l.in()), LowParser::SEMICOLON);
        EXPECT_EQ(l.lp.GetToken(l.in()), LowParser::WORD);
        EXPECT_STREQ(l.lp.sGetWord(), "after");
    }
}

TEST(LowParserPackWords, TheBufferIsReusedForAShorterWord)
{
    // The second word is much shorter than the first. If it were not terminated anew, the x's of
    // the first would follow the "y".
    Low l(std::string(700, 'x') + ";y;");
    EXPECT_EQ(l.lp.GetToken(l.in()), LowParser::WORD);
    EXPECT_EQ(l.lp.GetToken(l.in()), LowParser::SEMICOLON);
    EXPECT_EQ(l.lp.GetToken(l.in()), LowParser::WORD);
    EXPECT_STREQ(l.lp.sGetWord(), "y");
}

TEST(KeyTableFind, MatchesWholeKeywordsIgnoringCase)
{
    // The list ends at the null pointer. "end" and "End" are equal when case is ignored, so
    // Find("END") must give 1, the first match in list order, and not 2.
    static const char *const words[] = {"begin", "end", "End", nullptr};
    Low l("");
    KeyTable kt(l.hp, words);
    EXPECT_EQ(kt.Find("END"), 1);
    EXPECT_EQ(kt.Find("Begin"), 0);
    // The whole text has to match: neither a keyword with more behind it nor the beginning of one
    // counts, and the empty text, a prefix of every keyword, finds nothing.
    EXPECT_EQ(kt.Find("ending"), -1);
    EXPECT_EQ(kt.Find("beg"), -1);
    EXPECT_EQ(kt.Find(""), -1);
    EXPECT_EQ(kt.Find("begin end"), -1);
}

TEST(KeyTable, TablesNestLikeScopes)
{
    static const char *const outerWords[] = {"outer", nullptr};
    static const char *const innerWords[] = {"inner", nullptr};
    Low l("");
    EXPECT_EQ(l.hp.Current(), nullptr);
    {
        // Constructing a table makes it the parser's current one, and destroying it brings back
        // the one before, down to null when none is left. Tables must therefore end in the reverse
        // order of their making, which the blocks guarantee.
        KeyTable outer(l.hp, outerWords);
        EXPECT_EQ(l.hp.Current(), &outer);
        {
            KeyTable inner(l.hp, innerWords);
            EXPECT_EQ(l.hp.Current(), &inner);
            {
                // This table has the same words as the outermost one but is a separate object. The
                // addresses are compared, so restoring the wrong table of the two would be
                // noticed.
                KeyTable again(l.hp, outerWords);
                EXPECT_EQ(l.hp.Current(), &again);
            }
            EXPECT_EQ(l.hp.Current(), &inner);
        }
        EXPECT_EQ(l.hp.Current(), &outer);
    }
    EXPECT_EQ(l.hp.Current(), nullptr);
}
