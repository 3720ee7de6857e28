/*
** parser_low.cpp: the statement level of the input: the remark skipper,
** the low-level tokenizer LowParser and the keyword tables.
**
** Statements are heads and arguments separated by "," ":" ";".  A head is
** read as one word with every blank removed, so the multi-word keywords of
** the language («print symbol table») are matched packed
** ("printsymboltable") against a KeyTable, ignoring case.  The tokenizer
** needs its high-level parser only for the line data of the skipper's one
** warning; the keyword tables install themselves in it like scopes.
*/
#include "input_int.h"
#include "parser.h"
#include "parser_int.h"
#include "verbosity.h"

#include <climits>
#include <cstring>

/* White space, then the two comment forms (input_int.h).  A slash that
** opens no block comment is itself the significant character: the one after
** it is given back, so the caller sees the input as it stands.  c is the
** character just read (by get(), so in.eof() tells whether it is the end). */
static int skip_remarks_from(HighParser &hp, InputStream &in, char &c)
{
    for (;; c = in.get()) {
        if (in.eof() || c == static_cast<char>(0xFF))
            return -1;
        if (korvo_isspace(c))
            continue;
        if (c == '#') {
            if (!skip_line_comment(in))
                return -1;
            continue;
        }
        if (c == '/') {
            char next = in.get();
            if (!in.eof() && next == '*') {
                if (!skip_block_comment(in, [&hp] {
                        KORVO_CERR("warning: '/*' inside a comment at line " << hp.GetLineData() << std::endl);
                    }))
                    return -1;
                continue;
            }
            in.putback(next);
        }
        return 0;
    }
}

int skip_remarks(HighParser &hp, InputStream &in, char &c)
{
    c = in.get();
    return skip_remarks_from(hp, in, c);
}

/* ---- LowParser ---------------------------------------------------------- */

LowParser::LowParser(HighParser &hp)
    : HP(hp), CurrToken(UNKNOWN), sCurrWordBuf(new char[512]), iBufSize(512), dCurrNumber(0.0)
{
    sCurrWordBuf[0] = '\0';
}

LowParser::~LowParser()
{
    delete[] sCurrWordBuf;
}

/* token: word | "," | ":" | ";" | number | end of input */
LowParser::Token LowParser::GetToken(InputStream &in)
{
    /* The separator after an argument, which the evaluator leaves right
    ** there, is the token read most: it is taken before the skipper. */
    char c = in.get();
    if (!in.eof() && (c == ',' || c == ':' || c == ';'))
        return CurrToken = Token(c);
    if (skip_remarks_from(HP, in, c) != 0)
        return CurrToken = ENDOFFILE;
    if (korvo_isalpha(c) || c == '_') {
        in.putback(c);
        PackWords(in);
        return CurrToken = WORD;
    }
    if (c == ',' || c == ':' || c == ';')
        return CurrToken = Token(c);
    in.putback(c);
    if (korvo_isdigit(c) || c == '+' || c == '-' || c == '.') {
        in >> dCurrNumber;
        std::istream &s = in.GetStream();
        if (!s.fail())
            return CurrToken = NUMBER;
        /* Not a number after all («-x», «1e», «1e999»): clear the failure so
        ** the input stays readable, and report it as nothing recognised. */
        s.clear(s.rdstate() & ~std::ios_base::failbit);
        dCurrNumber = 0.0;
    }
    return CurrToken = UNKNOWN;
}

/* word: { character other than "," ":" ";" } -- blanks dropped */
void LowParser::PackWords(InputStream &in)
{
    unsigned len = 0;
    for (;;) {
        char c = in.get();
        if (in.eof()) {
            sCurrWordBuf[len] = '\0';
            throw EndOfFile(KORVO_EXCEPT_ARGS());
        }
        if (c == ',' || c == ':' || c == ';') {
            in.putback(c);
            break;
        }
        if (korvo_isspace(c))
            continue;
        sCurrWordBuf[len++] = c;
        if (len == iBufSize - 1) {
            if (iBufSize > UINT_MAX / 2) {
                sCurrWordBuf[len] = '\0';
                throw ErrGeneric(KORVO_EXCEPT_ARGS("word too long"));
            }
            char *grown = new char[2 * iBufSize];
            std::memcpy(grown, sCurrWordBuf, len);
            delete[] sCurrWordBuf;
            sCurrWordBuf = grown;
            iBufSize *= 2;
        }
    }
    sCurrWordBuf[len] = '\0';
}

double LowParser::dGetReal() const
{
    return dCurrNumber;
}

int LowParser::iGetInt() const
{
    return korvo_real_to_int(dCurrNumber);
}

char *LowParser::sGetWord()
{
    return sCurrWordBuf;
}

/* ---- KeyTable ----------------------------------------------------------- */

KeyTable::KeyTable(HighParser &hp, const char *const sTable[]) : sKeyWords(sTable), oldKey(nullptr), HP(hp)
{
    oldKey = HP.PutKeyTable(*this);
}

KeyTable::~KeyTable()
{
    if (oldKey != nullptr)
        HP.PutKeyTable(*oldKey);
    else
        HP.KeyT = nullptr;
}

int KeyTable::Find(const char *s) const
{
    if (s == nullptr || sKeyWords == nullptr)
        return -1;
    for (int i = 0; sKeyWords[i] != nullptr; ++i) {
        if (korvo_strcasecmp(sKeyWords[i], s) == 0)
            return i;
    }
    return -1;
}
