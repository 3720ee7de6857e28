/*
** parser_get.cpp: the argument getters of the high-level input parser.
**
** Every value argument is an expression: GetValue hands the input to the
** evaluator, which reads up to the next "," or ";" and leaves it there for
** NextToken.  The typed getters go through the virtual GetValue, so that a
** derived parser that changes how values are read changes them all.  Only
** literal strings are read here character by character: undelimited ones
** up to the next separator (deprecated) and delimited ones with their
** escapes.  String results live in the parser's string buffer (511
** characters; longer texts are cut, and the rest of the argument is still
** read) until the next string getter or keyword test.
*/
#include "parser.h"
#include "parser_int.h"

#include <cctype>

bool HighParser::GetBool(bool bDefVal)
{
    return GetValue(TypedValue(bDefVal)).GetBool();
}

int HighParser::GetInt(int iDefVal)
{
    return GetInt(iDefVal, range_any<int>());
}

double HighParser::GetReal(const double &dDefVal)
{
    return GetReal(dDefVal, range_any<double>());
}

std::string HighParser::GetString(const std::string &sDefVal)
{
    return GetValue(TypedValue(sDefVal)).GetString();
}

/* The evaluator starts from a copy of the default and assigns the
** argument's value to it: its result is the argument. */
TypedValue HighParser::EvaluateArg(const TypedValue &vDefVal, const char *sFuncName)
{
    if (CurrState != ARG) {
        KORVO_CERR("Parser error in " << sFuncName << ", arg expected at line " << GetLineData() << std::endl);
        throw ErrIntegerExpected(KORVO_EXCEPT_ARGS());
    }
    try {
        return MathP.Get(In, vDefVal);
    } catch (TypedValue::ErrWrongType &e) {
        KORVO_CERR(sFuncName << ": " << e.what() << " at line " << GetLineData() << std::endl);
        throw;
    } catch (MathParser::ErrGeneric &) {
        KORVO_CERR(sFuncName << ": error return from MathParser at line " << GetLineData() << std::endl);
        throw;
    }
}

TypedValue HighParser::GetValue(const TypedValue &vDefVal)
{
    return GetValue(vDefVal, range_any<TypedValue>());
}

/* A time-out is read as a real number of seconds.  One that is no span
** (negative, not a number, beyond the seconds field) is refused like a value
** out of range, rather than handing back an unset span. */
kvsleep_t HighParser::GetTimeout(const kvsleep_t &DefVal)
{
    double d;
    kvsleep_sleep2real(&DefVal, &d);
    d = GetReal(d);
    kvsleep_t t = DefVal;
    if (kvsleep_real2sleep(d, &t) != 0)
        throw ErrValueOutOfRange<double>(d, KORVO_EXCEPT_SITE);
    return t;
}

/* undelimited string: { char } ( "," | ";" ) */
const char *HighParser::GetString(unsigned flags)
{
    static const char sFuncName[] = "HighParser::GetString()";
    KORVO_PEDANTIC_COUT("use of deprecated method \"GetString\" at line" << GetLineData() << std::endl);
    if (CurrState != ARG) {
        KORVO_CERR("Parser error in " << sFuncName << ", string arg expected at line " << GetLineData() << std::endl);
        throw ErrStringExpected(KORVO_EXCEPT_ARGS());
    }
    char c;
    do {
        c = In.get();
        if (In.eof()) {
            CurrState = FILEEND;
            return nullptr;
        }
    } while (std::isspace(static_cast<unsigned char>(c)));
    unsigned n = 0;
    while (c != ',' && c != ';') {
        if (!((flags & EATSPACES) && std::isspace(static_cast<unsigned char>(c))) && n < iDefaultBufSize - 1)
            sStringBuf[n++] = korvo_fold_case(c, flags);
        c = In.get();
        if (In.eof()) {
            sStringBuf[n] = '\0';
            CurrState = FILEEND;
            return sStringBuf;
        }
    }
    In.putback(c);
    sStringBuf[n] = '\0';
    NextToken(sFuncName);
    return sStringBuf;
}

static int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/* delimited string: left { char | escape } right ( "," | ";" ) | empty
** escape: "\" newline | "\" "\" | "\" right | "\" hex hex
** The end of the input is FILEEND, so that a caller that reads while
** IsArg() stops there. */
const char *HighParser::GetStringWithDelims(Delims Del, bool escape)
{
    static const char sFuncName[] = "HighParser::GetStringWithDelims()";
    if (CurrState != ARG) {
        KORVO_CERR("Parser error in " << sFuncName << ", string arg expected at line " << GetLineData() << std::endl);
        throw ErrStringExpected(KORVO_EXCEPT_ARGS());
    }
    char c;
    if (skip_remarks(*this, In, c) == -1) {
        CurrState = FILEEND;
        return nullptr;
    }
    char cLdelim, cRdelim;
    SetDelims(Del, cLdelim, cRdelim);
    if (c == ',' || c == ';') {
        In.putback(c);
        NextToken(sFuncName);
        sStringBuf[0] = '\0';
        return sStringBuf;
    }
    if (c != cLdelim) {
        KORVO_CERR("Parser error in " << sFuncName << std::endl
                                      << "first non-blank char at line " << GetLineData()
                                      << " isn't a valid left-delimiter" << std::endl);
        throw ErrIllegalDelimiter(KORVO_EXCEPT_ARGS());
    }

    unsigned n = 0;
    auto store = [&](char ch) {
        if (n < iDefaultBufSize - 1)
            sStringBuf[n++] = ch;
    };
    while (true) {
        c = In.get();
        if (In.eof())
            break;
        if (c == cRdelim) {
            sStringBuf[n] = '\0';
            NextToken(sFuncName);
            return sStringBuf;
        }
        if (c != EscapeChar) {
            store(c);
            continue;
        }
        char e = In.get();
        if (In.eof()) {
            if (!escape)
                store(c);
            break;
        }
        if (e == '\r') {
            /* A CR LF line end continues the string like LF, and so does a
            ** CR alone, the line end of files written that way. */
            char lf = In.get();
            if (!In.eof() && lf != '\n')
                In.putback(lf);
            e = '\n';
        }
        if (e == '\n') {
            /* Line continuation: the character after it is taken as it is. */
            c = In.get();
            if (In.eof())
                break;
            store(c);
            continue;
        }
        if (e == EscapeChar || e == cRdelim) {
            if (!escape)
                store(c);
            store(e);
            continue;
        }
        if (!escape) {
            store(c);
            store(e);
            continue;
        }
        char e2 = In.get();
        int hi = hex_digit(e);
        int lo = In.eof() ? -1 : hex_digit(e2);
        if (hi < 0 || lo < 0) {
            std::string seq(1, e);
            if (!In.eof())
                seq += e2;
            KORVO_CERR("invalid escape sequence \"\\" << seq << "\" at line " << GetLineData() << std::endl);
            throw ErrGeneric(KORVO_EXCEPT_ARGS());
        }
        store(static_cast<char>(hi * 16 + lo));
    }
    /* The end of the input inside the string: the text so far. */
    sStringBuf[n] = '\0';
    CurrState = FILEEND;
    return sStringBuf;
}

bool HighParser::IsStringWithDelims(Delims Del)
{
    char c;
    if (skip_remarks(*this, In, c) == -1)
        return false;
    In.putback(c);
    char cLdelim, cRdelim;
    SetDelims(Del, cLdelim, cRdelim);
    return c == cLdelim;
}
