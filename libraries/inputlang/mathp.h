/*
** mathp.h: MathParser, the evaluator of the expression language.
**
** The evaluator parses and evaluates at once, by recursive descent over the
** tokens of its lexer: there is no syntax tree, every grammar rule returns a
** TypedValue.  A statement declares a variable («const real x = 2»,
** «ifndef integer n = 3»), assigns one («x = 3») or computes an expression;
** a statement list separates statements with ";".  Variables live in a
** symbol table (Table) that the embedding program owns; functions live in
** namespaces, the built-in one ("default") and any the program registers;
** plug-in variables are made by bracketed text «[plugin, name, args...]».
**
** Embedding: Get() evaluates one statement (or one argument of an input
** statement, from a given stream, up to the next "," or ";", which it
** leaves in the stream), GetLastStmt() a statement list up to a terminating
** token, GetForever() every statement of a text, printing each value.
**
** Only one MathParser may exist in a process, ever: the built-in namespace
** can be created once, and a second parser fails at construction.
**
** Errors: MathParser::ErrGeneric for syntax and evaluation errors; built
** with the parser, it writes its message, " at line " and the line number to
** std::cerr once, while fSilent <= 1.  Errors of TypedValue, Table, the
** plug-ins and the functions pass through unchanged.  An error abandons the
** statement where it occurs; what was already entered or assigned stays.
** Nesting (parentheses, calls, prefix operators) is bounded so that hostile
** input fails with an error instead of overflowing the stack.
*/
#ifndef KORVO_MATHP_H
#define KORVO_MATHP_H

#include <iosfwd>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "except.h"
#include "input.h"
#include "mathp_value.h"
#include "table.h"

class MathParser {
public:
    /* ---- lexer ---------------------------------------------------------- */

    enum Token {
        TokEndOfInput = -2, /* end of the input */
        TokUnknown = -1,    /* anything not recognised */
        TokValue = 4,       /* a number or string literal: tokenValue */
        TokName,            /* a name: nameText */
        TokPower,           /* ^ */
        TokTimes,           /* * */
        TokDivide,          /* / */
        TokModulo,          /* % */
        TokMinus,           /* - */
        TokPlus,            /* + */
        TokGreater,         /* > */
        TokGreaterEqual,    /* >= */
        TokEqual,           /* == */
        TokLessEqual,       /* <= */
        TokLess,            /* < */
        TokNotEqual,        /* != */
        TokNot,             /* ! */
        TokAnd,             /* && */
        TokOr,              /* || */
        TokXor,             /* ~| */
        TokOpenParen,       /* ( */
        TokCloseParen,      /* ) */
        TokOpenPlugIn,      /* [ */
        TokClosePlugIn,     /* ] */
        TokStatementSep,    /* ; */
        TokArgumentSep,     /* , */
        TokNameSpaceSep,    /* :: */
        TokAssign,          /* = */
        TokLast             /* end marker */
    };

    /* A syntax or evaluation error of the evaluator.  The first form writes
    ** nothing; the second writes what(), " at line " and the parser's line
    ** number to std::cerr once, while fSilent <= 1. */
    class ErrGeneric : public KorvoErrBase {
    public:
        ErrGeneric(const char *file, int line, const char *func, std::string text = std::string());
        ErrGeneric(MathParser *p, const char *file, int line, const char *func, std::string text = std::string());
    };

    /* A token kept on the push-back stack. */
    struct TokenVal {
        Token m_t;      /* the token */
        TypedValue m_v; /* its value (TokValue), its name (TokName), else untyped */
    };

    /* Size of the number buffer: a numeric literal has at most 511 characters. */
    enum { iDefaultBufSize = 512 };

    /* ---- function records (built-in namespace and user namespaces) ------ */

    enum ArgType {
        ArgNone = 0, /* takes no input; skipped */
        ArgAny = 2,  /* any TypedValue */
        ArgVoid = 3, /* no value: result slot of a function returning nothing */
        ArgBool = 4,
        ArgInt = 5,
        ArgReal = 6,
        ArgString = 7
    };
    enum ArgFlag {
        ArgMandatory = 0x0U,
        ArgOptional = 0x1U, /* may be omitted */
        ArgOmitted = 0x2U   /* was omitted (set by the parser) */
    };

    /* An argument holder. */
    class MathArg_t {
    public:
        explicit MathArg_t(unsigned flags = ArgMandatory);
        /* The virtual operations, in slot order. */
        virtual ~MathArg_t();
        virtual ArgType Type() const = 0;
        virtual MathArg_t *Copy() const = 0; /* same class, value and flags; caller owns */

        bool IsFlag(ArgFlag f) const; /* every bit of f set */
        void SetFlag(const ArgFlag &f);
        unsigned GetFlags() const;
        MathArg_t &operator=(const MathArg_t &a);

    protected:
        MathArg_t(const MathArg_t &a);

    private:
        unsigned m_flags; /* ArgFlag bits */
    };

    /* The holder of a value of type T for argument kind K. */
    template <class T, ArgType K>
    class MathArgPriv_t : public MathArg_t {
    public:
        /* An optional argument keeps v when omitted. */
        MathArgPriv_t(const T &v, unsigned flags = ArgMandatory) : MathArg_t(flags), m_val(v) {}
        MathArgPriv_t() : MathArg_t(ArgMandatory), m_val() {}
        ArgType Type() const override { return K; }
        MathArg_t *Copy() const override { return new MathArgPriv_t<T, K>(m_val, GetFlags()); }
        const T &operator()() const { return m_val; }
        T &operator()() { return m_val; }
        MathArgPriv_t &operator=(const MathArgPriv_t &a)
        {
            MathArg_t::operator=(a);
            m_val = a.m_val;
            return *this;
        }

    private:
        T m_val; /* the value */
    };

    /* The result slot of a function that returns nothing. */
    class MathArgVoid_t : public MathArg_t {
    public:
        MathArgVoid_t() : MathArg_t(ArgMandatory) {}
        ArgType Type() const override { return ArgVoid; }
        MathArg_t *Copy() const override { return new MathArgVoid_t(); }
    };

    typedef MathArgPriv_t<TypedValue, ArgAny> MathArgAny_t;
    typedef MathArgPriv_t<bool, ArgBool> MathArgBool_t;
    typedef MathArgPriv_t<int, ArgInt> MathArgInt_t;
    typedef MathArgPriv_t<double, ArgReal> MathArgReal_t;
    typedef MathArgPriv_t<std::string, ArgString> MathArgString_t;

    /* Index 0: the result slot; 1 and up: the formal arguments in order. */
    typedef std::vector<MathArg_t *> MathArgs;
    /* Evaluation and check functions: the check's non-zero means "outside
    ** the function's domain"; the evaluation's result is not used. */
    typedef int (*MathFunc_f)(const MathArgs &args);
    typedef MathFunc_f MathFuncTest_f;

    class NameSpace;

    /* A function record. */
    struct MathFunc_t {
        std::string name;         /* the function's name */
        NameSpace *nameSpace;     /* the namespace that registered it */
        MathArgs args;            /* result slot and formal arguments; owned */
        MathFunc_f eval;          /* stores the result into args[0] */
        MathFuncTest_f check;     /* optional domain check, or null */
        std::string checkMessage; /* appended to the check's error text */

        MathFunc_t();
        /* Copies every field, each holder by its Copy(). */
        MathFunc_t(const MathFunc_t &f);
        MathFunc_t &operator=(const MathFunc_t &) = delete;
        ~MathFunc_t(); /* deletes the holders */
    };

    /* ---- namespaces ------------------------------------------------------ */

    /* A named set of functions, and optionally of variables, reached as
    ** «name::f(...)» and «name::x». */
    class NameSpace {
    public:
        explicit NameSpace(const std::string &name);
        /* The virtual operations, in slot order. */
        virtual ~NameSpace();
        virtual const std::string &sGetName() const;
        virtual bool IsFunc(const std::string &fname) const = 0;
        /* A new record that the caller owns and deletes, or null. */
        virtual MathFunc_t *GetFunc(const std::string &fname) const = 0;
        /* Evaluates a record whose arguments the parser has stored. */
        virtual TypedValue EvalFunc(MathFunc_t *f) const = 0;
        /* The namespace's variables, or null when it has none. */
        virtual Table *GetTable() = 0;

    private:
        std::string name; /* the namespace's name */
    };

    /* The built-in namespace "default": mathematical, random-number,
    ** interval, formatting, printing, stop and cast functions; its variables
    ** are those of the parser's symbol table.  One per process: a second
    ** construction raises an unreported ErrGeneric. */
    class StaticNameSpace : public NameSpace {
    private:
        struct Entry;

    public:
        explicit StaticNameSpace(Table *pTable);
        ~StaticNameSpace() override;
        bool IsFunc(const std::string &fname) const override;
        MathFunc_t *GetFunc(const std::string &fname) const override;
        TypedValue EvalFunc(MathFunc_t *f) const override;
        Table *GetTable() override;

        /* A copy of a function's record for one call of the parser, what
        ** GetFunc gives, but taken from the copies that earlier calls gave
        ** back where it can, and given back (reset to the record) when the
        ** loan ends: a call then allocates nothing.  get() is null when the
        ** namespace has no such function. */
        class Loan {
        public:
            Loan(StaticNameSpace &ns, const std::string &fname);
            Loan(const Loan &) = delete;
            Loan &operator=(const Loan &) = delete;
            ~Loan();
            MathFunc_t *get() const { return f; }

        private:
            Entry *entry;  /* the function's entry, or null */
            MathFunc_t *f; /* the copy lent, or null */
        };

    private:
        struct Entry {
            MathFunc_t *proto = nullptr;     /* the record; owned */
            bool reusable = false;           /* its holders can be reset exactly (no ArgAny) */
            std::vector<MathFunc_t *> spare; /* copies given back; owned */
            size_t lent = 0;                 /* copies lent now */
            ~Entry();                        /* deletes the record and the spare copies */
        };
        typedef std::unordered_map<std::string, Entry> funcType;
        funcType func; /* name -> entry */
        Table *table;  /* the parser's symbol table */
    };

    typedef std::map<std::string, NameSpace *> NameSpaceMap;

    /* ---- plug-ins -------------------------------------------------------- */

    /* A plug-in, made by the embedding program's constructor function,
    ** computes a variable's value on demand. */
    class PlugIn {
    public:
        explicit PlugIn(MathParser &mp);
        /* The virtual operations, in slot order. */
        virtual ~PlugIn();
        virtual const char *sName() const = 0; /* the plug-in's own name (for messages) */
        virtual int ReadArgs(int argc, const char *const *argv) = 0;
        virtual TypedValue::Type GetType() const = 0;
        virtual TypedValue GetVal() const = 0;

    protected:
        MathParser &mp; /* the parser that made it */
    };

    typedef PlugIn *(*PlugInConstructor)(MathParser &mp, void *arg);

    /* One entry of the plug-in registry (a list, latest registration first). */
    struct PlugInRegister {
        const char *name;              /* the plug-in's name, owned */
        PlugInConstructor constructor; /* makes the plug-in */
        void *arg;                     /* passed to constructor */
        PlugInRegister *next;          /* the next entry, or null */
    };

    /* The variable of a plug-in: constant for the language (it cannot be
    ** assigned), its value read from the plug-in at every use. */
    class PlugInVar : public NamedValue {
    public:
        /* Takes ownership of p. */
        PlugInVar(const char *name, PlugIn *p);
        ~PlugInVar() override;
        TypedValue::Type GetType() const override;
        TypedValue GetVal() const override;
        bool Const() const override;     /* true */
        bool MayChange() const override; /* true */

    private:
        PlugIn *pgin; /* owned */
    };

    /* ---- the parser ------------------------------------------------------ */

    /* Nesting deeper than this many levels (statement lists in parentheses
    ** and call arguments, and right-nested powers) fails with ErrGeneric.
    ** The worst shape measured, a declaration inside a call argument inside
    ** the right operands of every operator level, takes 2.2 KiB of stack per
    ** level in the Windows release build (256 levels: 0.55 MiB of a 1 MiB
    ** stack) and 4 KiB in the sanitizer build (1 MiB of 8 MiB). */
    enum { iMaxDepth = 256 };

    /* The stream form reads strm until an entry point switches streams; the
    ** other starts without a stream.  Both create and register the built-in
    ** namespace on t and seed the pseudo-random generator with the time;
    ** a second parser in the process raises an unreported ErrGeneric. */
    MathParser(const InputStream &strm, Table &t, bool bRedefineVars = false);
    MathParser(Table &t, bool bRedefineVars = false);
    MathParser(const MathParser &) = delete;
    MathParser &operator=(const MathParser &) = delete;
    /* Frees the plug-in registry and every registered namespace; the symbol
    ** table is not touched. */
    ~MathParser();

    /* One statement of the current stream; it must end with ";" (consumed)
    ** or the end of the input.  The argument is not used. */
    TypedValue Get(const TypedValue &v = TypedValue(0));
    Real Get(Real d);
    /* One argument from strm, up to "," or ";", which is left in strm; an
    ** empty argument gives def, otherwise def with the value assigned. */
    TypedValue Get(const InputStream &strm, const TypedValue &def);
    Real Get(const InputStream &strm, Real def);
    /* A statement list up to end (or the end of the input); its last value
    ** as a real; def when the first token is end. */
    Real GetLastStmt(Real def = 0.0, Token end = TokArgumentSep);
    Real GetLastStmt(const InputStream &strm, Real def = 0.0, Token end = TokArgumentSep);
    /* Every statement up to the end of the input, each value printed to out
    ** followed by sep.
    ** The forms with a stream make strm current only while they run, start
    ** it with no last token, and give back the previous stream and token on
    ** every exit, an error's included. */
    void GetForever(std::ostream &out, const char *sep = "\n");
    void GetForever(const InputStream &strm, std::ostream &out, const char *sep = "\n");

    const Table &GetSymbolTable() const;
    /* The parser's table now refers to the named values of T. */
    void PutSymbolTable(Table &T);
    /* Enters or (with redefine) reassigns a variable from the program. */
    NamedValue *InsertSym(const char *s, const Real &v, int redefine = 0);
    NamedValue *InsertSym(const char *s, const Int &v, int redefine = 0);

    /* Returns 1 (the caller keeps ns) when the name is taken, else 0 and the
    ** parser owns ns. */
    int RegisterNameSpace(NameSpace *ns);
    NameSpace *GetNameSpace(const std::string &name) const;
    const NameSpaceMap &GetNameSpaceMap() const;
    /* Registers a plug-in constructor under name; always 0. */
    int RegisterPlugIn(const char *name, PlugInConstructor constructor, void *arg);

    /* Keyword tables: the code of the name, or -1. */
    int GetType(const char *s) const;
    int GetTypeModifier(const char *s) const;
    int GetDeclarationModifier(const char *s) const;
    bool IsType(const char *s) const;
    bool IsTypeModifier(const char *s) const;
    bool IsDeclarationModifier(const char *s) const;
    /* A type modifier, a type name or a function of ns. */
    bool IsKeyWord(NameSpace *ns, const char *s) const;
    /* "_" or a letter, then "_", letters and digits; not empty. */
    static bool bNameValidate(const std::string &s);

    /* The current stream's line number (0 without a stream). */
    int GetLineNumber() const;

    /* The lexer: the next token (from the push-back stack first). */
    Token GetToken();
    void TokenPush(Token t);
    /* 1 when a token was restored from the push-back stack, else 0. */
    int TokenPop();

    /* Removes leading and trailing blanks of s in place. */
    static void trim_arg(char *s);

private:
    friend struct MathParserTestAccess; /* the tests' view of the lexical state */

    /* ---- lexer (the comments are skipped as in input_int.h) ---- */
    /* The rest of a number after its first character: TokValue or
    ** TokUnknown; ErrGeneric for a value out of range or too long. */
    Token ScanNumber(char first);
    /* The rest of a string literal after its opening quote: TokValue, or
    ** TokEndOfInput / TokUnknown when the input or a NUL cuts it off. */
    Token ScanString();

    /* ---- grammar: one function per rule ---- */
    TypedValue stmtlist();
    TypedValue stmt();
    TypedValue logical();
    TypedValue logical(const TypedValue &d);
    TypedValue relational();
    TypedValue relational(const TypedValue &d);
    TypedValue binary();
    TypedValue binary(const TypedValue &d);
    TypedValue mult();
    TypedValue mult(const TypedValue &d);
    TypedValue power();
    TypedValue power(const TypedValue &d);
    TypedValue unary();
    TypedValue expr();
    TypedValue evalfunc(NameSpace *ns, MathFunc_t *f);
    /* Reads the bracketed plug-in text after "[". */
    TypedValue readplugin();

    /* ---- grammar helpers (mathp_eval.cpp) ---- */
    struct QualName; /* a name resolved to its namespace and table */
    struct Nest;     /* counts one level of nesting while it lives */
    void qualname(QualName &q);
    TypedValue decl(TypedValue::Type type, bool bConst, bool bIfndef);
    TypedValue namestmt();
    TypedValue exprname();
    TypedValue call(NameSpace *ns, const std::string &fname);

    /* Seeds the pseudo-random generator of rand() and random()
    ** (mathp_funcs.cpp). */
    static void SeedRandom(unsigned long s);

    /* ---- fields ---- */
    PlugInRegister *plugIns;             /* plug-in registry, latest first; owned */
    Table &table;                        /* the symbol table; not owned */
    bool bAllowRedefinition;             /* a declaration may redefine a variable */
    InputStream *in;                     /* the stream read now, or null; not owned */
    StaticNameSpace *defaultNameSpace;   /* the built-in namespace (also in nameSpaces) */
    NameSpaceMap nameSpaces;             /* name -> namespace; owned */
    std::string nameText;                /* text of the last name or string literal */
    TypedValue tokenValue;               /* value of the last TokValue */
    Token currToken;                     /* the last token returned */
    std::vector<TokenVal> pendingTokens; /* push-back stack, top last */
    int depth;                           /* nesting of the rules now active */
};

/* Argument holders in the stream's default formatting; a void holder
** writes nothing. */
std::ostream &operator<<(std::ostream &out, const MathParser::MathArgVoid_t &a);
std::ostream &operator<<(std::ostream &out, const MathParser::MathArgBool_t &a);
std::ostream &operator<<(std::ostream &out, const MathParser::MathArgInt_t &a);
std::ostream &operator<<(std::ostream &out, const MathParser::MathArgReal_t &a);
std::ostream &operator<<(std::ostream &out, const MathParser::MathArgString_t &a);

#endif /* KORVO_MATHP_H */
