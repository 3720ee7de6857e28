/*
** mathp_lex.cpp: the lexer of the expression language, its one-token
** push-back stack and the evaluator's error class.
**
** The grammar reads one token at a time and leaves the value of a literal
** in tokenValue and the text of a name (or of a string literal) in
** nameText.  The scanner reads the parser's current stream character by
** character and gives back the one character that ends a number, a name or
** a one-character operator, so the statement parser and the plug-in reader,
** which share the stream, find the input exactly after the last token.
** Numbers carry no sign ("-" is always an operator) and no radix; any of
** the letters e f d g (either case) starts an exponent.  Malformed numbers
** and operators give TokUnknown without a message: the grammar reports
** them where it knows what was expected.
*/
#include "input_int.h"
#include "mathp.h"
#include "verbosity.h"

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <utility>

MathParser::ErrGeneric::ErrGeneric(const char *file, int line, const char *func, std::string text)
    : KorvoErrBase(file, line, func, std::move(text))
{}

MathParser::ErrGeneric::ErrGeneric(MathParser *p, const char *file, int line, const char *func, std::string text)
    : KorvoErrBase(file, line, func, std::move(text))
{
    KORVO_CERR(what() << " at line " << (p != nullptr ? p->GetLineNumber() : 0) << std::endl);
}

int MathParser::GetLineNumber() const
{
    return in != nullptr ? in->GetLineNumber() : 0;
}

/* Makes dst an exact copy of src, whatever dst held: assignment alone would
** render a number into a string that dst held before, and refuse a string
** in a number.  A number into anything but a string is the assignment
** alone (it adopts type and payload), the case of every numeric literal. */
static void replace_value(TypedValue &dst, TypedValue src)
{
    TypedValue::Type t = src.GetType();
    bool number = t == TypedValue::VAR_BOOL || t == TypedValue::VAR_INT || t == TypedValue::VAR_REAL;
    if (!number || dst.GetType() == TypedValue::VAR_STRING)
        dst.SetType(TypedValue::VAR_UNKNOWN);
    dst = std::move(src);
}

void MathParser::TokenPush(Token t)
{
    TokenVal tv;
    tv.m_t = t;
    if (t == TokValue)
        tv.m_v = tokenValue;
    else if (t == TokName)
        tv.m_v = TypedValue(nameText);
    pendingTokens.push_back(std::move(tv));
}

int MathParser::TokenPop()
{
    if (pendingTokens.empty())
        return 0;
    TokenVal &tv = pendingTokens.back();
    currToken = tv.m_t;
    if (currToken == TokValue)
        replace_value(tokenValue, std::move(tv.m_v));
    else if (currToken == TokName)
        nameText = tv.m_v.GetString();
    pendingTokens.pop_back();
    return 1;
}

/* token: number | name | string | operator | punctuation, after blanks and
** comments */
MathParser::Token MathParser::GetToken()
{
    if (!pendingTokens.empty() && TokenPop() == 1)
        return currToken;
    if (in == nullptr)
        return currToken = TokEndOfInput;
    for (;;) {
        char c;
        do
            c = in->get();
        while (korvo_isspace(c));
        if (in->eof() || c == static_cast<char>(-1))
            return currToken = TokEndOfInput;

        if (c == '#') {
            if (!skip_line_comment(*in))
                return currToken = TokEndOfInput;
            continue;
        }
        if (korvo_isdigit(c) || c == '.')
            return currToken = ScanNumber(c);
        if (korvo_isalpha(c) || c == '_') {
            /* name: ( letter | "_" ) { letter | digit | "_" | ":" after "::" } */
            bool bQualified = currToken == TokNameSpaceSep;
            nameText.clear();
            nameText += c;
            for (;;) {
                c = in->get();
                if (in->eof() || !(korvo_isalnum(c) || c == '_' || (c == ':' && bQualified)))
                    break;
                nameText += c;
            }
            in->putback(c);
            return currToken = TokName;
        }

        Token t;
        switch (c) {
        case '^':
            t = TokPower;
            break;
        case '*':
            t = TokTimes;
            break;
        case '%':
            t = TokModulo;
            break;
        case '-':
            t = TokMinus;
            break;
        case '+':
            t = TokPlus;
            break;
        case '(':
            t = TokOpenParen;
            break;
        case ')':
            t = TokCloseParen;
            break;
        case '[':
            t = TokOpenPlugIn;
            break;
        case ']':
            t = TokClosePlugIn;
            break;
        case ';':
            t = TokStatementSep;
            break;
        case ',':
            t = TokArgumentSep;
            break;
        case '/': {
            char next = in->get();
            if (!in->eof() && next == '*') {
                if (!skip_block_comment(*in, [this] {
                        KORVO_CERR("warning: '/*' inside a comment at line " << GetLineNumber() << std::endl);
                    }))
                    return currToken = TokEndOfInput;
                continue;
            }
            in->putback(next);
            t = TokDivide;
            break;
        }
        case '>':
        case '<':
        case '=':
        case '!': {
            char next = in->get();
            bool bEq = !in->eof() && next == '=';
            if (!bEq)
                in->putback(next);
            if (c == '>')
                t = bEq ? TokGreaterEqual : TokGreater;
            else if (c == '<')
                t = bEq ? TokLessEqual : TokLess;
            else if (c == '=')
                t = bEq ? TokEqual : TokAssign;
            else
                t = bEq ? TokNotEqual : TokNot;
            break;
        }
        case '&':
        case '|':
        case '~':
        case ':': {
            /* two characters; the second is consumed, matching or not */
            char want = c == '&' ? '&' : c == ':' ? ':' : '|';
            Token two = c == '&' ? TokAnd : c == '|' ? TokOr : c == '~' ? TokXor : TokNameSpaceSep;
            char next = in->get();
            t = !in->eof() && next == want ? two : TokUnknown;
            break;
        }
        case '"':
            t = ScanString();
            break;
        default:
            t = TokUnknown;
            break;
        }
        return currToken = t;
    }
}

/* The powers of ten that a double holds exactly. */
static const double exact_pow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                     1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
static const int max_exact_pow10 = 22;
/* At most this many significant digits make an integer below 2^53, which a
** double holds exactly. */
static const int max_exact_digits = 15;

/* number: digits [ "." digits ] [ exponent ] | "." digits [ exponent ]
** exponent: ( "e" | "f" | "d" | "g" ) [ "+" | "-" ] digit { digit }
** The text is kept (the messages quote it) and its value gathered while it
** is read: the mantissa's digits as an integer, the number of them after the
** point, and the exponent. */
MathParser::Token MathParser::ScanNumber(char first)
{
    char buf[iDefaultBufSize];
    int len = 0;
    auto store = [&](char ch) {
        if (len == iDefaultBufSize - 1)
            throw ErrGeneric(this, KORVO_EXCEPT_ARGS("value too long"));
        buf[len++] = ch;
    };
    uint64_t mant = 0;    /* the mantissa's digits, while there are at most max_exact_digits */
    int sig = 0;          /* its significant digits (leading zeros not counted) */
    int scale = 0;        /* its digits after the point */
    bool bDigits = false; /* the mantissa has a digit */
    auto digit = [&](char ch) {
        bDigits = true;
        if (sig != 0 || ch != '0') {
            if (++sig <= max_exact_digits)
                mant = 10 * mant + uint64_t(ch - '0');
        }
    };

    store(first);
    bool bReal = first == '.';
    bool bDot = bReal;
    if (!bDot)
        digit(first);
    char c = in->get();
    while (!in->eof() && (korvo_isdigit(c) || c == '.')) {
        if (c == '.') {
            if (bDot)
                return TokUnknown;
            bDot = bReal = true;
        } else {
            digit(c);
            scale += bDot;
        }
        store(c);
        c = in->get();
    }
    int expo = 0; /* the exponent, saturated far beyond any double's */
    switch (in->eof() ? '\0' : c) {
    case 'e':
    case 'f':
    case 'd':
    case 'g':
    case 'E':
    case 'F':
    case 'D':
    case 'G': {
        bReal = true;
        store('e');
        c = in->get();
        bool bNegative = false;
        if (!in->eof() && (c == '+' || c == '-')) {
            bNegative = c == '-';
            store(c);
            c = in->get();
        }
        if (in->eof() || !korvo_isdigit(c)) {
            in->putback(c);
            return TokUnknown;
        }
        while (!in->eof() && korvo_isdigit(c)) {
            if (expo < 100000)
                expo = 10 * expo + (c - '0');
            store(c);
            c = in->get();
        }
        if (bNegative)
            expo = -expo;
        break;
    }
    default:
        break;
    }
    in->putback(c);
    buf[len] = '\0';

    if (!bReal) {
        /* digits only: no sign, no blanks; more significant digits than
        ** counted are far beyond the integer range */
        if (sig > max_exact_digits || mant > uint64_t(INT_MAX))
            throw ErrGeneric(this, KORVO_EXCEPT_ARGS(std::string("integer value ") + buf + " overflow"));
        replace_value(tokenValue, TypedValue(Int(mant)));
        return TokValue;
    }

#if defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD == 0
    /* A mantissa and a power of ten that are both exact doubles: their
    ** product or quotient, rounded once, is the correctly rounded value of
    ** the text, the value the C library's conversion gives, and it lies far
    ** inside the normal range.  (Where the compiler evaluates in a wider
    ** format, a second rounding could differ: the library converts all.) */
    int e10 = expo - scale;
    if (bDigits && sig <= max_exact_digits && e10 >= -max_exact_pow10 && e10 <= max_exact_pow10) {
        double m = double(mant);
        replace_value(tokenValue, TypedValue(Real(e10 >= 0 ? m * exact_pow10[e10] : m / exact_pow10[-e10])));
        return TokValue;
    }
#endif
    /* Everything else through the C library, which reports the range. */
    char *end = nullptr;
    errno = 0;
    double d = std::strtod(buf, &end);
    int err = errno;
    if (end != buf + len) {
        KORVO_CERR(" MathParser - unable to parse \"" << buf << "\" as real"
                                                      << " at line " << GetLineNumber() << std::endl);
        return TokUnknown;
    }
    if (err == ERANGE) {
        if (std::isinf(d))
            throw ErrGeneric(this, KORVO_EXCEPT_ARGS(std::string("real value ") + buf + " overflow"));
        if (d == 0.0)
            throw ErrGeneric(this, KORVO_EXCEPT_ARGS(std::string("real value ") + buf + " underflow"));
        throw ErrGeneric(KORVO_EXCEPT_ARGS());
    }
    replace_value(tokenValue, TypedValue(Real(d)));
    return TokValue;
}

/* string: '"' { character | "\" character } '"' -- no escape sequences */
MathParser::Token MathParser::ScanString()
{
    nameText.clear();
    for (;;) {
        char c = in->get();
        if (in->eof())
            return TokEndOfInput;
        if (c == '"')
            break;
        if (c == '\\') {
            c = in->get();
            if (in->eof())
                return TokEndOfInput;
            if (c == '\0')
                return TokUnknown;
        }
        nameText += c;
    }
    replace_value(tokenValue, TypedValue(nameText));
    return TokValue;
}
