/*
** test_lexer.cpp: the expression lexer: every token kind with its value,
** the number limits and their errors (each reported on std::cerr once),
** names with the "::" continuation, string literals, both comment forms,
** the push-back stack, the line number, and the evaluator's error class.
*/
#include "il_support.h"

#include "mathp.h"
#include "verbosity.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Tok = MathParser::Token;

/* How a token is written in the tables. */
std::string spell(MathParser &mp, Tok t)
{
    switch (t) {
    case MathParser::TokEndOfInput:
        return "(end)";
    case MathParser::TokUnknown:
        return "?";
    case MathParser::TokName:
        return "name:" + MathParserTestAccess::NameText(mp);
    case MathParser::TokValue: {
        const TypedValue &v = MathParserTestAccess::TokenValue(mp);
        char num[64];
        switch (v.GetType()) {
        case TypedValue::VAR_INT:
            return "int:" + std::to_string(v.GetInt());
        case TypedValue::VAR_REAL:
            std::snprintf(num, sizeof num, "real:%.15g", v.GetReal());
            return num;
        case TypedValue::VAR_STRING:
            return "str:" + v.GetString();
        default:
            return "value of type " + std::to_string(v.GetType());
        }
    }
    default:
        break;
    }
    static const char *const ops[] = {"^", "*",  "/",  "%",  "-", "+", ">", ">=", "==", "<=", "<",  "!=",
                                      "!", "&&", "||", "~|", "(", ")", "[", "]",  ";",  ",",  "::", "="};
    if (t >= MathParser::TokPower && t <= MathParser::TokAssign)
        return ops[t - MathParser::TokPower];
    return "token " + std::to_string(t);
}

/* The detail text of an error's message ("" when it has none). */
std::string detail(const std::string &what)
{
    // For "[f] (quiet)" of 11 characters p is 2: the detail starts at 2 + 3 = 5 and is 11 - 2 - 4
    // = 5 long. The 4 covers the mark and the closing parenthesis, which has to be the last
    // character.
    size_t p = what.find("] (");
    return p == std::string::npos ? "" : what.substr(p + 3, what.size() - p - 4);
}

/* The tokens of a text, scanned with fresh lexical state; an error ends the
** list as "error(<detail>)" and sets what. */
std::string tokens(const std::string &text, std::string &what)
{
    MathParser &mp = il::parser();
    il::Text t(text);
    MathParserTestAccess::Reset(mp, &t.in());
    std::string out;
    try {
        // The bound ends the loop should the lexer stop making progress; the list then lacks
        // "(end)" and fails its comparison instead of hanging the test.
        for (int n = 0; n < 64; ++n) {
            Tok k = mp.GetToken();
            if (!out.empty())
                out += ' ';
            out += spell(mp, k);
            if (k == MathParser::TokEndOfInput)
                break;
        }
    } catch (MathParser::ErrGeneric &e) {
        what = e.what();
        out += (out.empty() ? "" : " ") + std::string("error(") + detail(what) + ")";
    }
    // t owns the stream the parser points to and dies on return, so the parser is detached here,
    // behind the catch, where the error path arrives too.
    MathParserTestAccess::Reset(mp, nullptr);
    return out;
}

/* s with every "%w" replaced by w. */
std::string fill(std::string s, const std::string &w)
{
    // The search goes on behind the inserted text, so a "%w" inside w is not replaced again and
    // the loop ends.
    for (size_t p = s.find("%w"); p != std::string::npos; p = s.find("%w", p + w.size()))
        s.replace(p, 2, w);
    return s;
}

const char *const report1 = "%w at line 1\n";
const char *const nested1 = "warning: '/*' inside a comment at line 1\n";

} // namespace

TEST(MathParserGetToken, EdgeCases)
{
    struct Row {
        std::string text;
        std::string tokens;
        const char *err; /* std::cerr; %w stands for the error's what() */
    };
    const std::string zeros510(510, '0');
    const Row rows[] = {
        /* numbers */
        {"3", "int:3 (end)", ""},
        {"3.", "real:3 (end)", ""},
        {".5", "real:0.5 (end)", ""},
        {"1e3 1E3 1d3 1D3 1f3 1F3 1g3 1G3",
         "real:1000 real:1000 real:1000 real:1000 real:1000 real:1000 "
         "real:1000 real:1000 (end)",
         ""},
        {"1e+3 1e-3 2.5e2", "real:1000 real:0.001 real:250 (end)", ""},
        {"1.e2", "real:100 (end)", ""},
        {"1e x", "? name:x (end)", ""},
        {"1e+;", "? ; (end)", ""},
        {"1e", "? (end)", ""},
        {"2147483647", "int:2147483647 (end)", ""},
        {"0002147483647", "int:2147483647 (end)", ""},
        {"2147483648", "error(integer value 2147483648 overflow)", report1},
        {"99999999999999999999", "error(integer value 99999999999999999999 overflow)", report1},
        {"1e999", "error(real value 1e999 overflow)", report1},
        {"1d999", "error(real value 1e999 overflow)", report1},
        {"1e-999", "error(real value 1e-999 underflow)", report1},
        {"1e-310", "error()", ""},
        {"1.2.3", "? int:3 (end)", ""},
        {".", "? (end)", " MathParser - unable to parse \".\" as real at line 1\n"},
        {"x\n\n.e5", "name:x ? (end)", " MathParser - unable to parse \".e5\" as real at line 3\n"},
        {zeros510 + "7", "int:7 (end)", ""},
        {zeros510 + "0.", "error(value too long)", report1},
        {"3+4", "int:3 + int:4 (end)", ""},
        {"-5", "- int:5 (end)", ""},
        {"5x", "int:5 name:x (end)", ""},
        {"1.5e3.5", "real:1500 real:0.5 (end)", ""},
        /* each literal replaces the last one's value, whatever its type */
        {"\"s\" 7 \"t\" 2.5 8", "str:s int:7 str:t real:2.5 int:8 (end)", ""},
        /* names */
        {"a_1", "name:a_1 (end)", ""},
        {"_x9 y", "name:_x9 name:y (end)", ""},
        {"a:b", "name:a ? (end)", ""},
        {"ns::a:b", "name:ns :: name:a:b (end)", ""},
        {"a::b c:d", "name:a :: name:b name:c ? (end)", ""},
        {"x(y)", "name:x ( name:y ) (end)", ""},
        /* strings: a backslash takes the next character as it is */
        {"\"a\\\"b\"", "str:a\"b (end)", ""},
        {"\"two\nlines\"", "str:two\nlines (end)", ""},
        {"\"\\n\\\\\"", "str:n\\ (end)", ""},
        {"\"\"", "str: (end)", ""},
        {"\"open", "(end)", ""},
        {"\"a\\", "(end)", ""},
        {std::string("\"a\\\0b\"", 6), "? name:b (end)", ""},
        /* comments */
        {"x # comment\ny", "name:x name:y (end)", ""},
        {"x # a \\\ny\nz", "name:x name:z (end)", ""},
        {"x # a \\\r\ny\r\nz", "name:x name:z (end)", ""},
        {"# only", "(end)", ""},
        {"/* a /* b */ c", "name:c (end)", nested1},
        {"/* a\n/*/ c", "name:c (end)", "warning: '/*' inside a comment at line 2\n"},
        {"/*/ still */ c", "name:c (end)", ""},
        {"/** note **/ x = 1;", "name:x = int:1 ; (end)", ""},
        {"/* a ** b */ c", "name:c (end)", ""},
        {"/* open", "(end)", ""},
        {"a/b", "name:a / name:b (end)", ""},
        {"4/", "int:4 / (end)", ""},
        /* operators */
        {"<>", "< > (end)", ""},
        {"=<", "= < (end)", ""},
        {"!!", "! ! (end)", ""},
        {">= <= == != && || ~| :: =", ">= <= == != && || ~| :: = (end)", ""},
        {"^*%-+()[];,", "^ * % - + ( ) [ ] ; , (end)", ""},
        {"&x", "? (end)", ""},
        {"|", "? (end)", ""},
        {"~&", "? (end)", ""},
        {"@$", "? ? (end)", ""},
        /* blanks and the end */
        {"", "(end)", ""},
        {" \t\r\n\f\v", "(end)", ""},
        {"x\xff y", "name:x (end)", ""},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.text);
        il::Capture cap;
        std::string what;
        EXPECT_EQ(tokens(r.text, what), r.tokens);
        EXPECT_EQ(cap.err(), fill(r.err, what));
    }
}

/* The lexer converts short literals itself and the rest with strtod: the
** value must be strtod's to the last bit either way, at the borders of its
** own conversion (15 significant digits, powers of ten to 22) and beyond,
** for halfway cases and for a deterministic spread of random texts. */
TEST(MathParserGetToken, RealLiteralsHaveTheCLibrarysValueToTheLastBit)
{
    MathParser &mp = il::parser();
    std::vector<std::string> texts = {
        "0.0",
        "0.",
        ".0",
        "00.000e5",
        "0e999",
        "0.1",
        "0.2",
        "0.3",
        "1.1",
        "2.2",
        "3.3",
        "7.75",
        "1.25e-3",
        "2.5e+1",
        "123456789012345.",
        "1234567890123456.",
        "999999999999999.9",
        "9007199254740993.",
        "9007199254740992.5",
        "1e22",
        "1e23",
        "1e-22",
        "1e-23",
        "123456789012345e22",
        "123456789012345e-22",
        "1.7976931348623157e308",
        "2.2250738585072014e-308",
        "0.000000000000000000001",
        "0.0000000000000000000001",
        "0.00000000000000000000001",
        "100000000000000000000000.0",
        "3.141592653589793",
        "2.718281828459045",
        "1.00000000000000011102230246251565",
        "5e-1",
        "1d-5",
        "000000000000000000000000001.5",
        "1.500000000000000000000000000",
        "12345678901234.5e-7",
    };
    uint64_t x = 88172645463325252ULL; /* xorshift64: the same texts every run */
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    };
    for (int n = 0; n < 20000; ++n) {
        std::string digits = std::to_string(next() % 100000000000000000ULL);
        digits.resize(1 + next() % digits.size());
        size_t point = next() % (digits.size() + 1);
        std::string t = digits.substr(0, point) + "." + digits.substr(point);
        if (next() % 2 != 0)
            t += "e" + std::to_string(int(next() % 61) - 30);
        texts.push_back(t);
    }
    for (const std::string &text : texts) {
        SCOPED_TRACE(text);
        il::Text t(text);
        MathParserTestAccess::Reset(mp, &t.in());
        ASSERT_EQ(mp.GetToken(), MathParser::TokValue);
        const TypedValue &v = MathParserTestAccess::TokenValue(mp);
        ASSERT_EQ(v.GetType(), TypedValue::VAR_REAL);
        std::string c = text;
        for (char &ch : c)
            if (ch == 'd')
                ch = 'e';
        double want = std::strtod(c.c_str(), nullptr), got = v.GetReal();
        uint64_t want_bits, got_bits;
        std::memcpy(&want_bits, &want, sizeof want);
        std::memcpy(&got_bits, &got, sizeof got);
        ASSERT_EQ(got_bits, want_bits);
        MathParserTestAccess::Reset(mp, nullptr);
    }
}

TEST(MathParserGetToken, ALineCommentContinuedByABackslashEndsOnTheThirdLine)
{
    MathParser &mp = il::parser();
    for (const char *eol : {"\n", "\r\n"}) {
        SCOPED_TRACE(eol[0] == '\r' ? "CR LF" : "LF");
        std::string e(eol);
        il::Text t("# first \\" + e + "second line" + e + "z");
        MathParserTestAccess::Reset(mp, &t.in());
        EXPECT_EQ(mp.GetToken(), MathParser::TokName);
        EXPECT_EQ(MathParserTestAccess::NameText(mp), "z");
        EXPECT_EQ(mp.GetLineNumber(), 3);
        MathParserTestAccess::Reset(mp, nullptr);
    }
}

TEST(MathParserGetToken, TheCharacterAfterATokenIsLeftInTheStream)
{
    MathParser &mp = il::parser();
    il::Text t("x\ny 12;rest");
    MathParserTestAccess::Reset(mp, &t.in());
    EXPECT_EQ(mp.GetToken(), MathParser::TokName);
    EXPECT_EQ(mp.GetLineNumber(), 1); /* the newline was read and given back */
    EXPECT_EQ(mp.GetToken(), MathParser::TokName);
    EXPECT_EQ(mp.GetLineNumber(), 2);
    EXPECT_EQ(mp.GetToken(), MathParser::TokValue);
    EXPECT_EQ(t.rest(), ";rest");
    MathParserTestAccess::Reset(mp, nullptr);
}

TEST(MathParserGetToken, WithoutAStreamTheInputHasEnded)
{
    MathParser &mp = il::parser();
    MathParserTestAccess::Reset(mp, nullptr);
    EXPECT_EQ(mp.GetToken(), MathParser::TokEndOfInput);
    EXPECT_EQ(mp.GetLineNumber(), 0);
}

TEST(MathParserTokenPush, APushedNameComesBackWithoutReadingTheStream)
{
    MathParser &mp = il::parser();
    il::Text t("y");
    MathParserTestAccess::Reset(mp, &t.in());
    MathParserTestAccess::SetNameText(mp, "x");
    mp.TokenPush(MathParser::TokName);
    // TokenPush gets the kind alone and saves the name current at that moment; overwriting it here
    // shows that GetToken restores the saved "x".
    MathParserTestAccess::SetNameText(mp, "changed");
    EXPECT_EQ(mp.GetToken(), MathParser::TokName);
    EXPECT_EQ(MathParserTestAccess::NameText(mp), "x");
    EXPECT_EQ(t.rest(), "y");
    // GetToken has already taken the one pushed token off the stack, so nothing is left to pop and
    // the result is 0.
    EXPECT_EQ(mp.TokenPop(), 0);
    MathParserTestAccess::Reset(mp, nullptr);
}

TEST(MathParserTokenPush, APushedValueComesBackWithItsValue)
{
    MathParser &mp = il::parser();
    il::Text t("3 x");
    MathParserTestAccess::Reset(mp, &t.in());
    ASSERT_EQ(mp.GetToken(), MathParser::TokValue);
    mp.TokenPush(MathParser::TokValue);
    EXPECT_EQ(mp.GetToken(), MathParser::TokValue);
    EXPECT_EQ(MathParserTestAccess::TokenValue(mp).GetType(), TypedValue::VAR_INT);
    EXPECT_EQ(MathParserTestAccess::TokenValue(mp).GetInt(), 3);
    // The blank and x are still unread, so the second 3 came from the stack.
    EXPECT_EQ(t.rest(), " x");
    MathParserTestAccess::Reset(mp, nullptr);
}

TEST(MathParserTokenPush, TokensComeBackLastInFirstOut)
{
    MathParser &mp = il::parser();
    // With an empty stream the name and the parenthesis can come from nowhere but the stack; once
    // that is used up, GetToken turns to the stream and finds the end.
    il::Text t("");
    MathParserTestAccess::Reset(mp, &t.in());
    mp.TokenPush(MathParser::TokOpenParen);
    MathParserTestAccess::SetNameText(mp, "f");
    mp.TokenPush(MathParser::TokName);
    EXPECT_EQ(mp.GetToken(), MathParser::TokName);
    EXPECT_EQ(MathParserTestAccess::NameText(mp), "f");
    EXPECT_EQ(mp.GetToken(), MathParser::TokOpenParen);
    EXPECT_EQ(mp.GetToken(), MathParser::TokEndOfInput);
    MathParserTestAccess::Reset(mp, nullptr);
}

TEST(MathParserErrGeneric, OnlyTheFormWithTheParserReportsAndOnlyOnce)
{
    MathParser &mp = il::parser();
    il::Text t("a\nb\nc");
    MathParserTestAccess::Reset(mp, &t.in());
    while (mp.GetToken() != MathParser::TokEndOfInput) {
    }
    ASSERT_EQ(mp.GetLineNumber(), 3);
    {
        il::Capture cap;
        MathParser::ErrGeneric plain(KORVO_EXCEPT_ARGS("quiet"));
        EXPECT_EQ(detail(plain.what()), "quiet");
        EXPECT_EQ(cap.err(), "");
    }
    {
        il::Capture cap;
        std::string what;
        try {
            try {
                throw MathParser::ErrGeneric(&mp, KORVO_EXCEPT_ARGS("loud"));
            } catch (MathParser::ErrGeneric &e) {
                // The error is copied here and may be again by the throw; a report made on copying
                // would put the line on std::cerr more than once and break the exact comparison
                // below.
                MathParser::ErrGeneric copy(e);
                throw copy;
            }
        } catch (KorvoErrBase &e) {
            what = e.what();
        }
        EXPECT_EQ(detail(what), "loud");
        EXPECT_EQ(cap.err(), what + " at line 3\n");
    }
    // At 1 the report is still written, at 2 it is dropped; the error object is built either way.
    for (int silent : {1, 2}) {
        il::Capture cap;
        fSilent = silent;
        MathParser::ErrGeneric e(&mp, KORVO_EXCEPT_ARGS("x"));
        EXPECT_EQ(cap.err(), silent == 1 ? std::string(e.what()) + " at line 3\n" : "") << "fSilent " << silent;
    }
    MathParserTestAccess::Reset(mp, nullptr);
}
