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
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <utility>

MathParser::ErrGeneric::ErrGeneric(const char *file, int line, const char *func, std::string text)
    : KorvoErrBase(file, line, func, std::move(text))
{
}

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
** render a number into a string that dst held before. */
static void replace_value(TypedValue &dst, const TypedValue &src)
{
    dst.SetType(TypedValue::VAR_UNKNOWN);
    dst = src;
}

void MathParser::TokenPush(Token t)
{
    TokenVal tv;
    tv.m_t = t;
    if (t == TokValue)
        tv.m_v = tokenValue;
    else if (t == TokName)
        tv.m_v = TypedValue(nameText);
    pendingTokens.push_back(tv);
}

int MathParser::TokenPop()
{
    if (pendingTokens.empty())
        return 0;
    const TokenVal &tv = pendingTokens.back();
    currToken = tv.m_t;
    if (currToken == TokValue)
        replace_value(tokenValue, tv.m_v);
    else if (currToken == TokName)
        nameText = tv.m_v.GetString();
    pendingTokens.pop_back();
    return 1;
}

/* token: number | name | string | operator | punctuation, after blanks and
** comments */
MathParser::Token MathParser::GetToken()
{
    if (TokenPop() == 1)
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
        case '^': t = TokPower; break;
        case '*': t = TokTimes; break;
        case '%': t = TokModulo; break;
        case '-': t = TokMinus; break;
        case '+': t = TokPlus; break;
        case '(': t = TokOpenParen; break;
        case ')': t = TokCloseParen; break;
        case '[': t = TokOpenPlugIn; break;
        case ']': t = TokClosePlugIn; break;
        case ';': t = TokStatementSep; break;
        case ',': t = TokArgumentSep; break;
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

/* number: digits [ "." digits ] [ exponent ] | "." digits [ exponent ]
** exponent: ( "e" | "f" | "d" | "g" ) [ "+" | "-" ] digit { digit } */
MathParser::Token MathParser::ScanNumber(char first)
{
    char buf[iDefaultBufSize];
    int len = 0;
    auto store = [&](char ch) {
        if (len == iDefaultBufSize - 1)
            throw ErrGeneric(this, KORVO_EXCEPT_ARGS("value too long"));
        buf[len++] = ch;
    };

    store(first);
    bool bReal = first == '.';
    bool bDot = bReal;
    char c = in->get();
    while (!in->eof() && (korvo_isdigit(c) || c == '.')) {
        if (c == '.') {
            if (bDot)
                return TokUnknown;
            bDot = bReal = true;
        }
        store(c);
        c = in->get();
    }
    if (!in->eof() && c != '\0' && std::strchr("efdgEFDG", c) != nullptr) {
        bReal = true;
        store('e');
        c = in->get();
        if (!in->eof() && (c == '+' || c == '-')) {
            store(c);
            c = in->get();
        }
        if (in->eof() || !korvo_isdigit(c)) {
            in->putback(c);
            return TokUnknown;
        }
        while (!in->eof() && korvo_isdigit(c)) {
            store(c);
            c = in->get();
        }
    }
    in->putback(c);
    buf[len] = '\0';

    if (!bReal) {
        /* digits only: no sign, no blanks, so the value is built directly */
        long long v = 0;
        for (int i = 0; i < len; ++i) {
            v = 10 * v + (buf[i] - '0');
            if (v > INT_MAX)
                throw ErrGeneric(this, KORVO_EXCEPT_ARGS(std::string("integer value ") + buf + " overflow"));
        }
        replace_value(tokenValue, TypedValue(Int(v)));
        return TokValue;
    }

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
