/*
** parser.cpp: the state machine of the high-level input parser: statement
** heads, separators, the keyword tests and the word reader behind them.
**
** The parser is in one of four states: expecting a statement head
** (DESCRIPTION), inside the arguments of a statement (ARG), at the end of
** the input met while looking for a word or a string (FILEEND), or after a
** head that neither ":" nor ";" followed (UNKNOWNSTATE).  Every getter
** demands ARG and ends by reading the separator after its argument, which
** gives ARG again after "," and DESCRIPTION after the ";" that closes the
** statement; a caller reads arguments while IsArg() is true.
**
** Keyword arguments are tested without committing to them: ParseWord keeps
** the word exactly as read (blanks included) beside its packed form, and a
** word that is not the one asked for goes back into the input character by
** character, so the next getter reads the argument as if nothing had been
** taken.  The getters themselves live in parser_get.cpp.
*/
#include "parser.h"
#include "parser_desc.h"
#include "parser_int.h"

#include <cctype>
#include <cstring>
#include <string>

HighParser::WordSet::~WordSet() {}

HighParser::HighParser(MathParser &MP, InputStream &in)
    : EscapeChar('\\'), LowP(*this), In(in), MathP(MP), KeyT(nullptr), CurrLowToken(LowParser::UNKNOWN),
      CurrState(DESCRIPTION)
{
    sStringBuf[0] = '\0';
    sStringBufWithSpaces[0] = '\0';
    InitDescData();
    korvo_parser_push(this);
}

/* A registry torn down once too often has written its message by now; a
** destructor must not throw, so that error ends here. */
HighParser::~HighParser()
{
    Close();
    korvo_parser_pop();
    try {
        DestroyDescData();
    } catch (ErrGeneric &) {
    }
}

LowParser::Token HighParser::ReadToken(const char *sFuncName)
{
    try {
        CurrLowToken = LowP.GetToken(In);
    } catch (EndOfFile &) {
        KORVO_CERR("Parser error in " << sFuncName << ", semicolon expected at line " << GetLineData() << std::endl);
        throw ErrSemicolonExpected(KORVO_EXCEPT_ARGS());
    }
    return CurrLowToken;
}

/* separator after a head: ":" | ";" */
int HighParser::FirstToken()
{
    switch (ReadToken("HighParser::FirstToken()")) {
    case LowParser::COLON:
        CurrState = ARG;
        break;
    case LowParser::SEMICOLON:
        CurrState = DESCRIPTION;
        break;
    default:
        CurrState = UNKNOWNSTATE;
        break;
    }
    return CurrState;
}

/* separator after an argument: "," | ";" */
void HighParser::NextToken(const char *sFuncName)
{
    switch (ReadToken(sFuncName)) {
    case LowParser::COMMA:
        CurrState = ARG;
        break;
    case LowParser::SEMICOLON:
        CurrState = DESCRIPTION;
        break;
    default:
        KORVO_CERR("Parser error in " << sFuncName << ", missing separator at line " << GetLineData() << std::endl);
        throw ErrMissingSeparator(KORVO_EXCEPT_ARGS());
    }
}

void HighParser::Eof()
{
    throw EndOfFile(KORVO_EXCEPT_ARGS());
}

void HighParser::SetDelims(Delims Del, char &cLdelim, char &cRdelim) const
{
    switch (Del) {
    case PLAINBRACKETS:
        cLdelim = '(';
        cRdelim = ')';
        break;
    case SQUAREBRACKETS:
        cLdelim = '[';
        cRdelim = ']';
        break;
    case CURLYBRACKETS:
        cLdelim = '{';
        cRdelim = '}';
        break;
    case SINGLEQUOTE:
        cLdelim = '`';
        cRdelim = '\'';
        break;
    default:
        cLdelim = '"';
        cRdelim = '"';
        break;
    }
}

const KeyTable *HighParser::PutKeyTable(const KeyTable &KT)
{
    const KeyTable *old = KeyT;
    KeyT = &KT;
    return old;
}

int HighParser::GetLineNumber() const
{
    return In.GetLineNumber();
}

HighParser::ErrOut HighParser::GetLineData() const
{
    ErrOut e = {nullptr, nullptr, static_cast<unsigned int>(GetLineNumber())};
    return e;
}

MathParser &HighParser::GetMathParser()
{
    return MathP;
}

void HighParser::Close() {}

void HighParser::ExpectDescription()
{
    CurrState = DESCRIPTION;
}

void HighParser::ExpectArg()
{
    CurrState = ARG;
}

bool HighParser::IsArg()
{
    return CurrState == ARG;
}

bool HighParser::IsDescription() const
{
    return CurrState == DESCRIPTION;
}

int HighParser::GotDescription()
{
    return FirstToken();
}

/* statement: head ";" | head ":" arguments ";"
** The statements of the registry are read here and never reach the
** caller. */
int HighParser::GetDescription()
{
    if (CurrState != DESCRIPTION) {
        KORVO_CERR("Parser error in HighParser::GetDescription, invalid call to GetDescription at line "
                   << GetLineData() << std::endl);
        throw ErrInvalidCallToGetDescription(KORVO_EXCEPT_ARGS());
    }
    while (true) {
        ReadToken("HighParser::GetDescription");
        if (CurrLowToken == LowParser::WORD) {
            /* The readers read on with the same tokenizer: keep the head. */
            std::string head(LowP.sGetWord());
            if (ReadDescription(*this, head))
                continue;
            return iGetDescription_int(head.c_str());
        }
        /* The token, not the stream: a number that ends the input is a
        ** misplaced head, not the orderly end. */
        if (CurrLowToken == LowParser::ENDOFFILE) {
            Eof();
            continue;
        }
        KORVO_CERR("Parser error in HighParser::GetDescription, keyword expected at line " << GetLineData()
                                                                                           << std::endl);
        throw ErrKeyWordExpected(KORVO_EXCEPT_ARGS());
    }
}

int HighParser::iGetDescription_int(const char *s)
{
    int i = KeyT != nullptr ? KeyT->Find(s) : -1;
    if (FirstToken() == UNKNOWNSTATE) {
        KORVO_CERR("Parser error in HighParser::iGetDescription_int(), semicolon expected at line " << GetLineData()
                                                                                                    << std::endl);
        throw ErrSemicolonExpected(KORVO_EXCEPT_ARGS());
    }
    return i;
}

/* word: ( letter | "_" ) { letter | digit | "_" | blank }
** The raw buffer stops at 511 characters; the character read then goes
** back into the input, so it is read once, by whoever reads next. */
int HighParser::ParseWord(unsigned flags)
{
    char c;
    if (skip_remarks(*this, In, c) == -1) {
        CurrState = FILEEND;
        return FILEEND;
    }
    if (!std::isalpha(static_cast<unsigned char>(c)) && c != '_') {
        In.putback(c);
        return -1;
    }
    unsigned raw = 0;
    unsigned packed = 0;
    sStringBufWithSpaces[raw++] = c;
    sStringBuf[packed++] = korvo_fold_case(c, flags);
    while (true) {
        c = In.get();
        if (In.eof())
            break;
        unsigned char uc = static_cast<unsigned char>(c);
        bool blank = std::isspace(uc) != 0;
        if ((!std::isalnum(uc) && c != '_' && !blank) || raw == iDefaultBufSize - 1) {
            In.putback(c);
            break;
        }
        sStringBufWithSpaces[raw++] = c;
        if (!blank)
            sStringBuf[packed++] = korvo_fold_case(c, flags);
    }
    sStringBufWithSpaces[raw] = '\0';
    sStringBuf[packed] = '\0';
    return 0;
}

void HighParser::PutbackWord()
{
    for (size_t i = std::strlen(sStringBufWithSpaces); i > 0; i--)
        In.putback(sStringBufWithSpaces[i - 1]);
}

/* At the end of the input the answer is yes (and the state FILEEND), as
** callers of this interface expect; they find the end by the state. */
bool HighParser::IsKeyWord(const char *s)
{
    if (CurrState != ARG)
        return false;
    switch (ParseWord()) {
    case FILEEND:
        return true;
    case 0:
        break;
    default:
        return false;
    }
    if (korvo_strcasecmp(sStringBuf, s) == 0) {
        NextToken("HighParser::IsKeyWord()");
        return true;
    }
    PutbackWord();
    return false;
}

int HighParser::IsKeyWord()
{
    if (CurrState != ARG)
        return -1;
    switch (ParseWord()) {
    case FILEEND:
        return FILEEND;
    case 0:
        break;
    default:
        return -1;
    }
    int i = KeyT != nullptr ? KeyT->Find(sStringBuf) : -1;
    if (i >= 0) {
        NextToken("HighParser::IsKeyWord()");
        return i;
    }
    PutbackWord();
    return -1;
}

const char *HighParser::IsWord(const WordSet &ws)
{
    if (CurrState != ARG || ParseWord() != 0)
        return nullptr;
    if (ws.IsWord(sStringBuf)) {
        NextToken("HighParser::IsWord()");
        return sStringBuf;
    }
    PutbackWord();
    return nullptr;
}

/* keyword argument: word ( "," | ";" ) */
int HighParser::GetWord()
{
    static const char sFuncName[] = "HighParser::GetWord()";
    if (CurrState != ARG) {
        KORVO_CERR("Parser error in " << sFuncName << ", keyword arg expected at line " << GetLineData() << std::endl);
        throw ErrKeyWordExpected(KORVO_EXCEPT_ARGS());
    }
    if (ReadToken(sFuncName) != LowParser::WORD) {
        KORVO_CERR("Parser error in " << sFuncName << ", keyword expected at line " << GetLineData() << std::endl);
        throw ErrKeyWordExpected(KORVO_EXCEPT_ARGS());
    }
    int i = KeyT != nullptr ? KeyT->Find(LowP.sGetWord()) : -1;
    NextToken(sFuncName);
    return i;
}

bool HighParser::GetYesNo(bool &bRet)
{
    if (IsKeyWord("yes")) {
        bRet = true;
        return true;
    }
    if (IsKeyWord("no")) {
        bRet = false;
        return true;
    }
    return false;
}

bool HighParser::GetYesNoOrBool(bool bDefVal)
{
    bool b;
    if (GetYesNo(b))
        return b;
    return GetBool(bDefVal);
}

void HighParser::PutBackSemicolon()
{
    if (CurrLowToken == LowParser::SEMICOLON)
        In.putback(';');
}
