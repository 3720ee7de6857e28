/*
** parser.h: the keyword-driven input parser of the solver's input files.
**
** An input file is a sequence of statements, each a head of one or more
** words followed by ";" or by ":" and arguments separated by "," and closed
** by ";":
**
**     begin: 3, 2.5*pi, yes;
**     print symbol table;
**
** Heads and keyword arguments are matched packed (blanks removed) and
** without regard to case against the current KeyTable.  Every value
** argument is an expression, evaluated by the MathParser the parser was
** built with; only keyword arguments and literal strings are read here.  A
** calling program asks for the next statement head (GetDescription, the
** keyword's index) and then for each argument with a getter of the kind it
** expects, while IsArg() is true.  The statements the library itself
** understands (remark, print symbol table, set, setenv, exit; see
** parser_desc.h) are consumed while a head is looked for.
**
** Three layers live here: LowParser splits the statement level into words,
** numbers and the separators "," ":" ";"; KeyTable is a keyword list that
** installs itself in its parser like a scope; HighParser is the state
** machine with the getters.  Derived parsers (for instance one that follows
** included files) change what happens at the end of the input (Eof) and the
** line data reported (GetLineData).
**
** Errors: each failure writes "Parser error in ..." with " at line " and
** the line data to std::cerr (while fSilent <= 1) and throws one of the
** nested HighParser::Err* classes, ErrGeneric or EndOfFile; errors of the
** evaluator and of TypedValue pass through.  After an error the statement is
** left partly read: the parser does not resynchronise.  Parsers must be
** destroyed in the reverse order of their construction (they form a stack,
** whose top gives the line data of every diagnostic in the library).
*/
#ifndef KORVO_PARSER_H
#define KORVO_PARSER_H

#include <iosfwd>
#include <string>

#include "except.h"
#include "input.h"
#include "korvo/kvsleep.h"
#include "mathp.h"
#include "mathp_value.h"
#include "verbosity.h"

class HighParser;

/* ---- low-level tokenizer ----------------------------------------------- */

class LowParser {
public:
    /* Token kinds; the separators carry their character code. */
    enum Token {
        UNKNOWN = 0, /* nothing recognised; the character stays in the input */
        WORD = 1,    /* a word, packed: sGetWord() */
        COMMA = ',',
        COLON = ':',
        SEMICOLON = ';',
        NUMBER = 60,   /* a number: dGetReal() */
        ENDOFFILE = 61 /* end of input */
    };

    explicit LowParser(HighParser &hp);
    LowParser(const LowParser &) = delete;
    LowParser &operator=(const LowParser &) = delete;
    ~LowParser();

    /* Reads the next token, stores and returns its kind.  Blanks and
    ** comments before it are skipped.  A digit, sign or dot starts a number
    ** read by the stream's extraction of a double; when that fails («-x»,
    ** «1e999») the kind is UNKNOWN, the stream is readable again and what
    ** the extraction took stays taken.  A word cut off by the end of the
    ** input raises EndOfFile (PackWords). */
    Token GetToken(InputStream &in);
    /* Reads the rest of a word into the word buffer, blanks dropped, up to
    ** (not including) the next separator; EndOfFile at the end of input. */
    void PackWords(InputStream &in);
    double dGetReal() const;
    int iGetInt() const; /* dGetReal() truncated toward zero (saturated) */
    char *sGetWord();

private:
    HighParser &HP;     /* the parser served (line data of warnings) */
    Token CurrToken;    /* kind of the current token */
    char *sCurrWordBuf; /* word buffer, owned, grown by doubling */
    unsigned iBufSize;  /* its size; 512 at the start */
    double dCurrNumber; /* value of the last number */
};

/* A keyword list, matched without regard to case.  Each table installs
** itself in its parser on construction and reinstates the one before it on
** destruction, so tables must be destroyed in reverse order. */
class KeyTable {
public:
    /* sTable: caller-owned C strings ending with a null pointer; a
    ** keyword's position is its index. */
    KeyTable(HighParser &hp, const char *const sTable[]);
    KeyTable(const KeyTable &) = delete;
    KeyTable &operator=(const KeyTable &) = delete;
    virtual ~KeyTable();
    /* The index of the first keyword equal to s ignoring case, or -1. */
    int Find(const char *s) const;

private:
    const char *const *sKeyWords; /* the keyword list; not owned */
    const KeyTable *oldKey;       /* the table current before this one, or null */
    HighParser &HP;               /* the parser it is installed in */
};

/* ---- the high-level parser --------------------------------------------- */

class HighParser {
public:
    /* Errors; each carries the four throw-site arguments. */
#define KORVO_HP_ERROR(name)                                                                 \
    class name : public KorvoErrBase {                                                       \
    public:                                                                                  \
        name(const char *file, int line, const char *func, std::string text = std::string()) \
            : KorvoErrBase(file, line, func, text)                                           \
        {}                                                                                   \
    }
    KORVO_HP_ERROR(ErrColonExpected);               /* head followed by neither ":" nor ";" */
    KORVO_HP_ERROR(ErrSemicolonExpected);           /* statement not closed by ";" */
    KORVO_HP_ERROR(ErrKeyWordExpected);             /* a word was required */
    KORVO_HP_ERROR(ErrMissingSeparator);            /* argument not followed by "," or ";" */
    KORVO_HP_ERROR(ErrIntegerExpected);             /* a value getter outside the arguments */
    KORVO_HP_ERROR(ErrStringExpected);              /* a string getter outside the arguments */
    KORVO_HP_ERROR(ErrIllegalDelimiter);            /* wrong left delimiter */
    KORVO_HP_ERROR(ErrInvalidCallToGetDescription); /* a head asked for inside a statement */
#undef KORVO_HP_ERROR

    /* A value that fails its range check; value holds it.  The detail text
    ** is the type's short tag: "10TypedValue", "d" or "i". */
    template <class T>
    class ErrValueOutOfRange : public KorvoErrBase {
    public:
        ErrValueOutOfRange(const T &v, const char *file, int line, const char *func);
        T value; /* the offending value */
    };

    /* The line data of a position, as diagnostics print it after " at line ":
    ** the line number, then ", file <" [path "\\"] name ">" when name is set. */
    struct ErrOut {
        const char *sFileName;    /* file name, or null */
        const char *sPathName;    /* directory, or null */
        unsigned int iLineNumber; /* line */
    };

    /* A set of words (IsWord). */
    class WordSet {
    public:
        virtual ~WordSet();
        virtual bool IsWord(const std::string &s) const = 0;
    };

    /* Range checks of the ranged getters (taken by value). */
    template <class T>
    class range_base {
    public:
        virtual ~range_base() {}
        virtual bool check(const T &) const { return false; }
    };
    template <class T>
    class range_any : public range_base<T> {
    public:
        bool check(const T &) const override { return true; }
    };

    /* Delimiters of delimited strings. */
    enum Delims {
        PLAINBRACKETS = 0,  /* ( ) */
        SQUAREBRACKETS = 1, /* [ ] */
        CURLYBRACKETS = 2,  /* { } */
        SINGLEQUOTE = 3,    /* ` ' */
        DOUBLEQUOTE = 4,    /* " " (also any other value) */
        DEFAULTDELIM = DOUBLEQUOTE
    };

    /* Flags of GetString(unsigned) and ParseWord. */
    enum {
        NONE = 0x0U,
        EATSPACES = 0x1U, /* drop white space (GetString only) */
        LOWER = 0x4U,     /* fold to lower case (wins over UPPER) */
        UPPER = 0x8U      /* fold to upper case */
    };

    /* States. */
    enum {
        UNKNOWNSTATE = -1, /* head followed by neither ":" nor ";" */
        DESCRIPTION = 0,   /* a statement head is expected */
        ARG = 2,           /* inside the arguments of a statement */
        FILEEND = 8        /* end of input met looking for a word or string */
    };

    /* Escape character backslash, no keyword table, state DESCRIPTION; joins
    ** the statement registry and the stack of active parsers. */
    HighParser(MathParser &MP, InputStream &in);
    HighParser(const HighParser &) = delete;
    HighParser &operator=(const HighParser &) = delete;

protected:
    /* The virtual operations, in slot order (the first four are protected). */
    virtual int FirstToken();                      /* separator after a head; the new state */
    virtual void NextToken(const char *sFuncName); /* separator after an argument */
    virtual void Eof();                            /* end of input where a head is expected: EndOfFile */
    virtual void SetDelims(Delims Del, char &cLdelim, char &cRdelim) const;

public:
    virtual ~HighParser();
    /* Makes KT current; returns the table current before (or null). */
    virtual const KeyTable *PutKeyTable(const KeyTable &KT);
    virtual int GetLineNumber() const;
    virtual ErrOut GetLineData() const;
    virtual MathParser &GetMathParser();
    virtual void Close();
    virtual void ExpectDescription();
    virtual void ExpectArg();
    /* The next argument is the keyword s: consumed with its separator. */
    virtual bool IsKeyWord(const char *s);
    /* The next argument's index in the current table; -1, or FILEEND. */
    virtual int IsKeyWord();
    virtual bool IsArg();
    /* The next significant character opens a string of kind Del (not consumed). */
    virtual bool IsStringWithDelims(Delims Del = DEFAULTDELIM);
    /* The next argument is a word of ws: consumed, its packed form returned;
    ** else null. */
    virtual const char *IsWord(const WordSet &ws);
    virtual void PutBackSemicolon();

    /* The value getters; the argument is the default of an empty argument. */
    virtual bool GetBool(bool bDefVal = false);
    virtual bool GetYesNo(bool &bRet);
    virtual bool GetYesNoOrBool(bool bDefVal = false);
    virtual int GetInt(int iDefVal = 0);
    virtual double GetReal(const double &dDefVal = 0.0);
    virtual std::string GetString(const std::string &sDefVal);
    virtual TypedValue GetValue(const TypedValue &vDefVal);
    /* A time-out in seconds (a real), as a span. */
    virtual kvsleep_t GetTimeout(const kvsleep_t &DefVal);

    /* A keyword argument: its index in the current table, or -1. */
    virtual int GetWord();
    /* An undelimited string up to the next separator (deprecated). */
    virtual const char *GetString(unsigned flags = NONE);
    /* A delimited string; escape enables the escape sequences. */
    virtual const char *GetStringWithDelims(Delims Del = DEFAULTDELIM, bool escape = true);

    bool IsDescription() const;
    /* Reads the separator after a head (FirstToken); the new state. */
    int GotDescription();
    /* The next statement head's index in the current table (-1 when it is
    ** not there: the caller decides). */
    int GetDescription();

    /* The ranged getters; the plain ones use range_any. */
    template <class Range>
    int GetInt(int iDefVal, Range range);
    template <class Range>
    double GetReal(const double &dDefVal, Range range);
    template <class Range>
    TypedValue GetValue(const TypedValue &vDefVal, Range range);

protected:
    int iGetDescription_int(const char *s);
    /* Reads a word (letters, digits, "_", blanks) for the keyword tests
    ** into the string buffer (packed) and the raw buffer: 0, -1 when no word
    ** starts here (nothing consumed), FILEEND at the end of input. */
    int ParseWord(unsigned flags = NONE);
    /* Puts the raw word back, so the input reads as before ParseWord. */
    void PutbackWord();
    /* The tokenizer's next token, made current.  A word that the end of the
    ** input cuts off (the statement never closed) is reported as
    ** "Parser error in " sFuncName ", semicolon expected at line " and
    ** ErrSemicolonExpected, not as the EndOfFile of an orderly end. */
    LowParser::Token ReadToken(const char *sFuncName);
    /* The value of the next argument, evaluated up to (not including) its
    ** separator: the default with the argument's value assigned, the
    ** default itself for an empty argument.  Outside the arguments:
    ** ErrIntegerExpected; the evaluator's errors are reported as sFuncName's
    ** and passed on. */
    TypedValue EvaluateArg(const TypedValue &vDefVal, const char *sFuncName);

    friend class KeyTable; /* reinstates "no table" on its destruction */

    /* Buffer size of the string buffers: 511 characters and the NUL. */
    enum { iDefaultBufSize = 512 };

    const char EscapeChar;                      /* the escape character, backslash */
    LowParser LowP;                             /* the tokenizer; owned */
    InputStream &In;                            /* the input; not owned */
    char sStringBuf[iDefaultBufSize];           /* string getters' result; packed word */
    char sStringBufWithSpaces[iDefaultBufSize]; /* the last word as read, for PutbackWord */
    MathParser &MathP;                          /* the evaluator; not owned */
    const KeyTable *KeyT;                       /* the current keyword table, or null */
    LowParser::Token CurrLowToken;              /* the last token read */
    int CurrState;                              /* DESCRIPTION, ARG, FILEEND or UNKNOWNSTATE */
};

std::ostream &operator<<(std::ostream &out, const HighParser::ErrOut &err);

/* The line data of the innermost active parser, or, with none, file and
** directory "(unknown)" and line 0. */
HighParser::ErrOut korvo_get_line_data();
/* Writes the innermost active parser's line data (nothing with none). */
std::ostream &korvo_print_line_data(std::ostream &out);

/* ---- the ranged getters ------------------------------------------------ */

/* The detail text of ErrValueOutOfRange<T>: the short tag of T. */
template <class T>
const char *korvo_range_tag();
template <>
inline const char *korvo_range_tag<TypedValue>()
{
    return "10TypedValue";
}
template <>
inline const char *korvo_range_tag<double>()
{
    return "d";
}
template <>
inline const char *korvo_range_tag<int>()
{
    return "i";
}

template <class T>
HighParser::ErrValueOutOfRange<T>::ErrValueOutOfRange(const T &v, const char *file, int line, const char *func)
    : KorvoErrBase(file, line, func, korvo_range_tag<T>()), value(v)
{}

/* One value argument, evaluated from the input up to its separator (which
** is consumed); an empty argument gives vDefVal.  Outside the arguments:
** ErrIntegerExpected.  Type conflicts (TypedValue::ErrWrongType) and
** evaluator errors (MathParser::ErrGeneric) are reported with the line data
** and passed on; a value that range rejects: ErrValueOutOfRange. */
template <class Range>
TypedValue HighParser::GetValue(const TypedValue &vDefVal, Range range)
{
    static const char sFuncName[] = "HighParser::GetValue()";
    TypedValue v = EvaluateArg(vDefVal, sFuncName);
    NextToken(sFuncName);
    if (!range.check(v))
        throw ErrValueOutOfRange<TypedValue>(v, KORVO_EXCEPT_SITE);
    return v;
}

/* An integer argument: the value read through the virtual GetValue from
** an integer default (a real value truncated toward zero). */
template <class Range>
int HighParser::GetInt(int iDefVal, Range range)
{
    int i = GetValue(TypedValue(Int(iDefVal))).GetInt();
    if (!range.check(i))
        throw ErrValueOutOfRange<int>(i, KORVO_EXCEPT_SITE);
    return i;
}

/* A real argument, read through the virtual GetValue. */
template <class Range>
double HighParser::GetReal(const double &dDefVal, Range range)
{
    double d = GetValue(TypedValue(Real(dDefVal))).GetReal();
    if (!range.check(d))
        throw ErrValueOutOfRange<double>(d, KORVO_EXCEPT_SITE);
    return d;
}

#endif /* KORVO_PARSER_H */
