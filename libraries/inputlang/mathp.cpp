/*
** mathp.cpp: the evaluator's life cycle, entry points, symbol access and
** keyword tables.
**
** The entry points differ in how much they read and where they stop; the
** grammar itself (mathp_eval.cpp) knows nothing of them.  The forms that
** read a given stream make it current only for their own duration and put
** the previous stream back on every exit, an error's included: the stream
** of an input statement's argument usually dies with the statement, and a
** parser left pointing at it would read freed memory at its next call.
** They also start the given stream with no last token and give the
** previous one back: the lexer reads the token before a name («ns::a:b»),
** and a "::" left by an error must not glue itself to the next text.
*/
#include "mathp.h"

#include "verbosity.h"

#include <cctype>
#include <cstring>
#include <ctime>
#include <memory>
#include <ostream>

/* ---- life cycle ------------------------------------------------------------ */

MathParser::MathParser(const InputStream &strm, Table &t, bool bRedefineVars)
    : plugIns(nullptr), table(t), bAllowRedefinition(bRedefineVars), in(const_cast<InputStream *>(&strm)),
      defaultNameSpace(nullptr), currToken(TokUnknown), depth(0)
{
    std::unique_ptr<StaticNameSpace> ns(new StaticNameSpace(&table));
    RegisterNameSpace(ns.get());
    defaultNameSpace = ns.release();
    SeedRandom(static_cast<unsigned long>(std::time(nullptr)));
}

MathParser::MathParser(Table &t, bool bRedefineVars)
    : plugIns(nullptr), table(t), bAllowRedefinition(bRedefineVars), in(nullptr), defaultNameSpace(nullptr),
      currToken(TokUnknown), depth(0)
{
    std::unique_ptr<StaticNameSpace> ns(new StaticNameSpace(&table));
    RegisterNameSpace(ns.get());
    defaultNameSpace = ns.release();
    SeedRandom(static_cast<unsigned long>(std::time(nullptr)));
}

MathParser::~MathParser()
{
    while (plugIns != nullptr) {
        PlugInRegister *next = plugIns->next;
        delete[] plugIns->name;
        delete plugIns;
        plugIns = next;
    }
    for (NameSpaceMap::value_type &ns : nameSpaces)
        delete ns.second;
}

/* ---- entry points ----------------------------------------------------------- */

namespace {

/* Gives a field back the value it had when the keeper was made. */
template <class T>
class Keep {
public:
    explicit Keep(T &f) : field(f), old(f) {}
    Keep(const Keep &) = delete;
    Keep &operator=(const Keep &) = delete;
    ~Keep() { field = old; }

private:
    T &field; /* the field kept */
    T old;    /* its value to give back */
};

} // namespace

TypedValue MathParser::Get(const TypedValue &)
{
    GetToken();
    TypedValue v = stmt();
    if (currToken != TokStatementSep && currToken != TokEndOfInput)
        throw ErrGeneric(this, KORVO_EXCEPT_ARGS("statement separator expected"));
    return v;
}

Real MathParser::Get(Real d)
{
    TypedValue r(d);
    r = Get(TypedValue(d));
    return r.GetReal();
}

TypedValue MathParser::Get(const InputStream &strm, const TypedValue &def)
{
    Keep<InputStream *> keepStream(in);
    Keep<Token> keepToken(currToken);
    in = const_cast<InputStream *>(&strm);
    currToken = TokUnknown;
    GetToken();
    TypedValue v(def);
    if (currToken != TokStatementSep && currToken != TokArgumentSep)
        v = stmt();
    if (currToken == TokStatementSep)
        in->putback(';');
    else if (currToken == TokArgumentSep)
        in->putback(',');
    else
        throw ErrGeneric(this, KORVO_EXCEPT_ARGS("separator expected"));
    return v;
}

Real MathParser::Get(const InputStream &strm, Real def)
{
    return Get(strm, TypedValue(def)).GetReal();
}

Real MathParser::GetLastStmt(Real def, Token end)
{
    GetToken();
    if (currToken == end)
        return def;
    /* The text's own statement list is no nesting level: the same text
    ** nests as deep here as in Get and GetForever, which read the text's
    ** statements one by one. */
    Keep<int> keepDepth(depth);
    --depth;
    Real r = stmtlist().GetReal();
    if (currToken != TokEndOfInput && currToken != end)
        throw ErrGeneric(this, KORVO_EXCEPT_ARGS("statement separator expected"));
    return r;
}

Real MathParser::GetLastStmt(const InputStream &strm, Real def, Token end)
{
    Keep<InputStream *> keepStream(in);
    Keep<Token> keepToken(currToken);
    in = const_cast<InputStream *>(&strm);
    currToken = TokUnknown;
    return GetLastStmt(def, end);
}

void MathParser::GetForever(std::ostream &out, const char *sep)
{
    do {
        TypedValue v = Get(TypedValue());
        out << v << sep;
    } while (currToken == TokStatementSep);
}

void MathParser::GetForever(const InputStream &strm, std::ostream &out, const char *sep)
{
    Keep<InputStream *> keepStream(in);
    Keep<Token> keepToken(currToken);
    in = const_cast<InputStream *>(&strm);
    currToken = TokUnknown;
    GetForever(out, sep);
}

/* ---- the symbol table -------------------------------------------------------- */

const Table &MathParser::GetSymbolTable() const
{
    return table;
}

void MathParser::PutSymbolTable(Table &T)
{
    table = T;
}

/* Enters name with v, or reassigns it with redefine (both InsertSym forms). */
static NamedValue *insert_sym(MathParser *mp, Table &table, const char *name, const TypedValue &v, int redefine)
{
    NamedValue *nv = table.Get(name);
    if (nv == nullptr || redefine == 0)
        return table.Put(name, v); /* an existing name without redefine: ErrNameAlreadyDefined */
    if (!nv->IsVar())
        throw MathParser::ErrGeneric(mp, KORVO_EXCEPT_ARGS("cannot redefine non-var named value \"" +
                                                           std::string(name) + "\""));
    static_cast<Var *>(nv)->SetVal(v);
    return nv;
}

NamedValue *MathParser::InsertSym(const char *s, const Real &v, int redefine)
{
    return insert_sym(this, table, s, TypedValue(v), redefine);
}

NamedValue *MathParser::InsertSym(const char *s, const Int &v, int redefine)
{
    return insert_sym(this, table, s, TypedValue(v), redefine);
}

/* ---- keywords ------------------------------------------------------------------ */

namespace {

struct KeyWordCode {
    const char *name; /* the keyword; null ends a table */
    int code;         /* its code; -1 at the end */
};

/* The codes of the type names are the TypedValue::Type codes. */
const KeyWordCode TypeNames[] = {
    {"bool", TypedValue::VAR_BOOL},
    {"integer", TypedValue::VAR_INT},
    {"real", TypedValue::VAR_REAL},
    {"string", TypedValue::VAR_STRING},
    {nullptr, -1},
};
const KeyWordCode TypeModifierNames[] = {
    {"const", 0},
    {nullptr, -1},
};
const KeyWordCode DeclarationModifierNames[] = {
    {"ifndef", 0},
    {nullptr, -1},
};

int find_code(const KeyWordCode *t, const char *s)
{
    /* The first character first: every statement that starts with a name
    ** looks up all three tables. */
    for (; t->name != nullptr; ++t) {
        if (t->name[0] == s[0] && std::strcmp(t->name, s) == 0)
            break;
    }
    return t->code;
}

} // namespace

int MathParser::GetType(const char *s) const
{
    return find_code(TypeNames, s);
}

int MathParser::GetTypeModifier(const char *s) const
{
    return find_code(TypeModifierNames, s);
}

int MathParser::GetDeclarationModifier(const char *s) const
{
    return find_code(DeclarationModifierNames, s);
}

bool MathParser::IsType(const char *s) const
{
    return GetType(s) != -1;
}

bool MathParser::IsTypeModifier(const char *s) const
{
    return GetTypeModifier(s) != -1;
}

bool MathParser::IsDeclarationModifier(const char *s) const
{
    return GetDeclarationModifier(s) != -1;
}

bool MathParser::IsKeyWord(NameSpace *ns, const char *s) const
{
    return IsTypeModifier(s) || IsType(s) || (ns != nullptr && ns->IsFunc(s));
}

bool MathParser::bNameValidate(const std::string &s)
{
    if (s.empty())
        return false;
    unsigned char c = static_cast<unsigned char>(s[0]);
    if (c != '_' && !std::isalpha(c))
        return false;
    for (size_t i = 1; i < s.size(); ++i) {
        c = static_cast<unsigned char>(s[i]);
        if (c != '_' && !std::isalnum(c))
            return false;
    }
    return true;
}
