/*
** mathp_eval.cpp: the grammar of the expression language, evaluated while
** it is parsed.
**
** Recursive descent, one function per rule, each entered with its first
** token current and left with the token after its text current.  There is
** no syntax tree: every rule returns the TypedValue of its text.  The
** levels from logical down to power each have a second form that continues
** from a value already parsed (a statement that starts with a name parses
** the name first and only then knows it began an expression); the plain
** form of a level is its continuing form applied to a freshly parsed unary
** operand, so both forms share one loop.
**
** Levels, loosest first: logical (&& || ~|), relational, binary (+ -),
** mult (* / %), power (^, right-associative), unary (prefix + - !, on the
** primary only: «-2^2» is 4), expr (the primary).
**
** Nesting is bounded: every statement list (in parentheses or as a call
** argument) and every right-nested power counts one level while it is
** parsed, and a text nested deeper than iMaxDepth levels fails with an
** error instead of overflowing the stack.  The measured stack per level is
** noted at iMaxDepth's definition.
*/
#include "mathp.h"

#include "parser.h"
#include "verbosity.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <ostream>
#include <utility>

/* A name resolved: the name looked up (V), where, and whether it was
** written with its namespace («ns::x»); the name as written (F) is made
** only for messages. */
struct MathParser::QualName {
    NameSpace *ns;  /* the namespace of its functions */
    Table *tab;     /* the table of its variables, or null */
    std::string v;  /* the name looked up */
    bool qualified; /* written as ns::v */
};

/* Out of line and cold: the messages are built outside the frames of the
** recursion, whose size bounds the nesting that fits a stack. */
#if defined(__GNUC__)
#define MP_COLD __attribute__((noinline, cold))
#define MP_NOINLINE __attribute__((noinline))
#elif defined(_MSC_VER)
#define MP_COLD __declspec(noinline)
#define MP_NOINLINE __declspec(noinline)
#else
#define MP_COLD
#define MP_NOINLINE
#endif

static const std::string no_text;

/* Raises the parser's ErrGeneric (with its line report) for the throw site
** given, with the detail text a + b + c + d. */
[[noreturn]] MP_COLD static void fail(MathParser *mp, const char *file, int line, const char *func, const char *a,
                                      const std::string &b = no_text, const char *c = "",
                                      const std::string &d = no_text)
{
    throw MathParser::ErrGeneric(mp, file, line, func, a + b + c + d);
}

/* The name as written. */
static std::string written(const MathParser::NameSpace *ns, const std::string &v, bool qualified)
{
    return qualified ? ns->sGetName() + "::" + v : v;
}

/* fail() at the throw site of the caller. */
#define MP_FAIL(...) fail(this, KORVO_EXCEPT_SITE, __VA_ARGS__)
/* fail() with the name of q (a QualName) as written between a and c. */
template <class Q>
[[noreturn]] MP_COLD static void fail_name(MathParser *mp, const char *file, int line, const char *func, const char *a,
                                           const Q &q, const char *c)
{
    fail(mp, file, line, func, a, written(q.ns, q.v, q.qualified), c);
}
#define MP_FAIL_NAME(a, q, c) fail_name(this, KORVO_EXCEPT_SITE, a, q, c)

/* The warnings of a declaration with ifndef: a value kept, a value set (q
** is the QualName of the declared name). */
template <class Q>
MP_COLD static void warn_kept(const NamedValue *nv, TypedValue::Type type, const Q &q, const TypedValue &x)
{
    std::string f = written(q.ns, q.v, q.qualified);
    if (nv->GetType() == type)
        KORVO_CERR("warning, skipping redefinition of " << nv->GetTypeName() << " \"" << f << "\""
                                                        << " (orig=" << nv->GetVal() << ", unchanged; new=" << x << ")"
                                                        << " at line " << korvo_get_line_data() << std::endl);
    else
        KORVO_CERR("warning, skipping redefinition of \"" << f << "\""
                                                          << " from " << nv->GetTypeName() << " to "
                                                          << TypedValue::GetTypeName(type) << " (orig=" << nv->GetVal()
                                                          << ", unchanged; new=" << x << ")"
                                                          << " at line " << korvo_get_line_data() << std::endl);
}

template <class Q>
MP_COLD static void warn_set(const NamedValue *nv, const Q &q)
{
    std::string f = written(q.ns, q.v, q.qualified);
    KORVO_CERR("warning, ifndef variable " << nv->GetTypeName() << " \"" << f << "\" not yet defined; set to \""
                                           << nv->GetVal() << "\" at line " << korvo_get_line_data() << std::endl);
}

/* One level of nesting while it lives. */
struct MathParser::Nest {
    explicit Nest(MathParser &p) : mp(p)
    {
        if (mp.depth >= iMaxDepth)
            fail(&mp, KORVO_EXCEPT_SITE, "expression nested deeper than ", std::to_string(int(iMaxDepth)), " levels");
        ++mp.depth;
    }
    Nest(const Nest &) = delete;
    Nest &operator=(const Nest &) = delete;
    ~Nest() { --mp.depth; }
    MathParser &mp; /* the parser whose depth is counted */
};

/* Makes v the bool b.  v is a number here (the operators that gave b
** refuse strings), so this is what assigning TypedValue(b) would do,
** without a temporary in the frame. */
static void set_bool(TypedValue &v, bool b)
{
    v.SetType(TypedValue::VAR_BOOL);
    v.Set(b);
}

/* b^e of two integers, wrapping in 32 bits as the other integer operators
** do; square and multiply, so a huge exponent costs 31 steps at most. */
static Int int_power(Int b, Int e)
{
    if (e == 0)
        return 1;
    if (e < 0)
        return 0;
    uint64_t base = uint32_t(b), r = 1;
    for (uint32_t n = uint32_t(e); n != 0; n >>= 1) {
        if (n & 1U)
            r = (r * base) & 0xFFFFFFFFULL;
        base = (base * base) & 0xFFFFFFFFULL;
    }
    /* The two's complement reading of the 32 bits, without a narrowing
    ** conversion of an out-of-range value. */
    return r <= 0x7FFFFFFFULL ? Int(r) : Int(-Int(0xFFFFFFFFULL - r) - 1);
}

/* Whether t ends the expression at every level from logical down to
** power: it is none of their operators.  Each level then returns the value
** it started from unchanged (as a copy, never constant), so a primary
** followed by such a token («3,», «x;», «f(2)»), the common argument of an
** input statement, is the value of the whole expression without the trip
** through the levels. */
static bool ends_every_level(MathParser::Token t)
{
    switch (t) {
    case MathParser::TokAnd:
    case MathParser::TokOr:
    case MathParser::TokXor:
    case MathParser::TokGreater:
    case MathParser::TokGreaterEqual:
    case MathParser::TokEqual:
    case MathParser::TokLessEqual:
    case MathParser::TokLess:
    case MathParser::TokNotEqual:
    case MathParser::TokPlus:
    case MathParser::TokMinus:
    case MathParser::TokTimes:
    case MathParser::TokDivide:
    case MathParser::TokModulo:
    case MathParser::TokPower:
        return false;
    default:
        return true;
    }
}

MP_NOINLINE void MathParser::qualname(QualName &q)
{
    /* qualname: name [ "::" name ] */
    q.ns = defaultNameSpace;
    q.tab = &table;
    q.v = nameText;
    q.qualified = false;
    if (GetToken() != TokNameSpaceSep)
        return;
    q.ns = GetNameSpace(q.v);
    if (q.ns == nullptr)
        MP_FAIL("unable to find namespace \"", q.v, "\"");
    q.tab = q.ns->GetTable();
    if (GetToken() != TokName)
        MP_FAIL("name expected after namespace");
    q.v = nameText;
    q.qualified = true;
    GetToken();
}

TypedValue MathParser::stmtlist()
{
    /* stmtlist: stmt { ";" stmt } */
    Nest nest(*this);
    for (;;) {
        TypedValue v = stmt();
        if (currToken != TokStatementSep)
            return v;
        GetToken();
    }
}

TypedValue MathParser::stmt()
{
    /* stmt: [ "ifndef" ] [ "const" ] type decl | namestmt | logical */
    if (currToken != TokName)
        return logical(unary());
    bool bIfndef = false;
    bool bConst = false;
    if (IsDeclarationModifier(nameText.c_str())) {
        bIfndef = true;
        if (GetToken() != TokName)
            MP_FAIL("type (modifier) expected after definition modifier in declaration");
    }
    if (IsTypeModifier(nameText.c_str())) {
        bConst = true;
        if (GetToken() != TokName)
            MP_FAIL("type expected after type modifier in declaration");
    }
    int t = GetType(nameText.c_str());
    if (t != -1)
        return decl(TypedValue::Type(t), bConst, bIfndef);
    if (bIfndef)
        MP_FAIL("definition modifier without type");
    if (bConst)
        MP_FAIL("type modifier without type");
    return namestmt();
}

MP_NOINLINE TypedValue MathParser::decl(TypedValue::Type type, bool bConst, bool bIfndef)
{
    /* decl: type "(" cast call | type qualname [ "=" logical | ";" ] */
    if (GetToken() == TokOpenParen) {
        /* «real(3)»: the type name is the cast function of that name. */
        TokenPush(TokOpenParen);
        currToken = TokName;
        return logical(unary());
    }
    if (currToken != TokName)
        MP_FAIL("name expected after type in declaration");
    if (IsKeyWord(defaultNameSpace, nameText.c_str()))
        MP_FAIL("name \"", nameText, "\" is a keyword");
    QualName q;
    qualname(q);
    if (currToken == TokAssign) {
        if (q.tab == nullptr)
            MP_FAIL("namespace \"", q.ns->sGetName(), "\" does not support variables");
        GetToken();
        TypedValue x = logical(unary());
        if (bConst)
            x.SetConst(true);
        NamedValue *nv = q.tab->Get(q.v);
        if (nv != nullptr) {
            if (!bAllowRedefinition && !bIfndef)
                MP_FAIL_NAME("cannot redefine var \"", q, "\"");
            if (nv->Const() && !bIfndef)
                MP_FAIL_NAME("cannot redefine const named value \"", q, "\"");
            if (!nv->IsVar())
                MP_FAIL_NAME("cannot redefine non-var named value \"", q, "\"");
            if (bIfndef)
                warn_kept(nv, type, q, x);
            else
                static_cast<Var *>(nv)->SetVal(x);
            return nv->GetVal();
        }
        TypedValue z(type);
        z.Cast(x);
        Var *v = q.tab->Put(q.v, z);
        if (bIfndef)
            warn_set(v, q);
        return v->GetVal();
    }
    if (currToken == TokStatementSep) {
        if (q.tab == nullptr)
            MP_FAIL("namespace \"", q.ns->sGetName(), "\" does not support variables");
        NamedValue *nv = q.tab->Get(q.v);
        if (nv == nullptr || (!bAllowRedefinition && !bIfndef)) {
            if (bConst)
                MP_FAIL("cannot create const named value \"", q.v, "\" with no value");
            nv = q.tab->Put(q.v, TypedValue(type)); /* a name already there: ErrNameAlreadyDefined */
        }
        return nv->GetVal();
    }
    /* Nothing declared: «real x» at the end of the input is the empty expression. */
    return logical(unary());
}

MP_NOINLINE TypedValue MathParser::namestmt()
{
    /* namestmt: qualname "(" call ")" continued | qualname "=" logical | qualname continued */
    QualName q;
    qualname(q);
    if (currToken == TokOpenParen) {
        TypedValue v = call(q.ns, q.v);
        if (currToken != TokCloseParen)
            MP_FAIL("closing parenthesis expected after function \"", q.v, "\" in expr()");
        GetToken();
        return logical(v);
    }
    if (q.tab == nullptr)
        MP_FAIL("namespace \"", q.ns->sGetName(), "\" does not support variables");
    NamedValue *nv = q.tab->Get(q.v);
    if (nv == nullptr)
        MP_FAIL("var \"", q.v, "\" not found");
    if (currToken != TokAssign)
        return logical(nv->GetVal());
    GetToken();
    TypedValue x = logical(unary());
    if (nv->Const())
        MP_FAIL_NAME("cannot assign const named value \"", q, "\"");
    if (!nv->IsVar())
        MP_FAIL_NAME("cannot assign non-var named value \"", q, "\"");
    static_cast<Var *>(nv)->Cast(x);
    return nv->GetVal();
}

TypedValue MathParser::logical()
{
    /* logical: relational { ( "&&" | "||" | "~|" ) relational } */
    return logical(unary());
}

TypedValue MathParser::logical(const TypedValue &d)
{
    /* logical: relational { ( "&&" | "||" | "~|" ) relational }, from the first primary d */
    /* (one value either way, not a second return path: the frame of every
    ** nesting level holds this one) */
    TypedValue v = ends_every_level(currToken) ? TypedValue(d) : relational(d);
    while (currToken == TokAnd || currToken == TokOr || currToken == TokXor) {
        Token op = currToken;
        GetToken();
        TypedValue r = relational(unary());
        bool b;
        if (op == TokAnd)
            b = v && r;
        else if (op == TokOr)
            b = v || r;
        else
            b = (v || r) && !(v && r);
        set_bool(v, b);
    }
    return v;
}

TypedValue MathParser::relational()
{
    /* relational: binary { ( ">" | ">=" | "==" | "<=" | "<" | "!=" ) binary } */
    return relational(unary());
}

TypedValue MathParser::relational(const TypedValue &d)
{
    /* relational: binary { ( ">" | ">=" | "==" | "<=" | "<" | "!=" ) binary }, from the first primary d */
    TypedValue v = binary(d);
    for (;;) {
        Token op = currToken;
        if (op != TokGreater && op != TokGreaterEqual && op != TokEqual && op != TokLessEqual && op != TokLess &&
            op != TokNotEqual)
            return v;
        GetToken();
        TypedValue r = binary(unary());
        bool b;
        switch (op) {
        case TokGreater:
            b = v > r;
            break;
        case TokGreaterEqual:
            b = v >= r;
            break;
        case TokEqual:
            b = v == r;
            break;
        case TokLessEqual:
            b = v <= r;
            break;
        case TokLess:
            b = v < r;
            break;
        default:
            b = v != r;
            break;
        }
        set_bool(v, b);
    }
}

TypedValue MathParser::binary()
{
    /* binary: mult { ( "+" | "-" ) mult } */
    return binary(unary());
}

TypedValue MathParser::binary(const TypedValue &d)
{
    /* binary: mult { ( "+" | "-" ) mult }, from the first primary d */
    TypedValue v = mult(d);
    while (currToken == TokPlus || currToken == TokMinus) {
        Token op = currToken;
        GetToken();
        TypedValue r = mult(unary());
        if (op == TokPlus)
            v += r;
        else
            v -= r;
    }
    return v;
}

TypedValue MathParser::mult()
{
    /* mult: power { ( "*" | "/" | "%" ) power } */
    return mult(unary());
}

TypedValue MathParser::mult(const TypedValue &d)
{
    /* mult: power { ( "*" | "/" | "%" ) power }, from the first primary d */
    TypedValue v = power(d);
    while (currToken == TokTimes || currToken == TokDivide || currToken == TokModulo) {
        Token op = currToken;
        GetToken();
        TypedValue r = power(unary());
        if (op != TokTimes && r.GetReal() == 0.0)
            MP_FAIL("divide by zero in mult()");
        if (op == TokTimes)
            v *= r;
        else if (op == TokDivide)
            v /= r;
        else
            v %= r;
    }
    return v;
}

TypedValue MathParser::power()
{
    /* power: unary [ "^" power ] */
    return power(unary());
}

TypedValue MathParser::power(const TypedValue &d)
{
    /* power: unary [ "^" power ], from the first primary d */
    if (currToken != TokPower)
        return d;
    Nest nest(*this);
    GetToken();
    TypedValue e = power(unary());
    if (d.GetReal() < 0.0 && e.GetReal() <= 0.0)
        MP_FAIL("invalid operands in power()");
    if (d.GetType() == TypedValue::VAR_INT && e.GetType() == TypedValue::VAR_INT)
        return TypedValue(int_power(d.GetInt(), e.GetInt()));
    return TypedValue(std::pow(d.GetReal(), e.GetReal()));
}

TypedValue MathParser::unary()
{
    /* unary: [ "+" | "-" | "!" ] expr */
    switch (currToken) {
    case TokPlus:
        GetToken();
        return expr();
    case TokMinus:
        GetToken();
        return -expr();
    case TokNot:
        GetToken();
        return TypedValue(!expr());
    default:
        return expr();
    }
}

TypedValue MathParser::expr()
{
    /* expr: value | "(" stmtlist ")" | "[" plugin "]" | qualname [ "(" call ")" ] | end of input */
    switch (currToken) {
    case TokValue: {
        TypedValue v(tokenValue);
        GetToken();
        return v;
    }
    case TokOpenParen: {
        GetToken();
        TypedValue v = stmtlist();
        if (currToken != TokCloseParen)
            MP_FAIL("closing parenthesis expected");
        GetToken();
        return v;
    }
    case TokOpenPlugIn: {
        TypedValue v = readplugin();
        if (currToken != TokClosePlugIn)
            MP_FAIL("closing plugin expected");
        GetToken();
        return v;
    }
    case TokName:
        return exprname();
    case TokEndOfInput:
        return TypedValue(0.0);
    default:
        MP_FAIL("unknown token");
    }
}

MP_NOINLINE TypedValue MathParser::exprname()
{
    /* exprname: qualname "(" call ")" | qualname */
    QualName q;
    qualname(q);
    if (currToken == TokOpenParen) {
        TypedValue v = call(q.ns, q.v);
        if (currToken != TokCloseParen)
            MP_FAIL("closing parenthesis expected after function \"", q.v, "\" in expr()");
        GetToken();
        return v;
    }
    NamedValue *nv = q.tab != nullptr ? q.tab->Get(q.v) : nullptr;
    if (nv == nullptr)
        MP_FAIL_NAME("unknown name \"", q, "\"");
    return nv->GetVal();
}

MP_NOINLINE TypedValue MathParser::call(NameSpace *ns, const std::string &fname)
{
    /* call: name "(" evalfunc, the ")" left to the caller */
    if (ns == defaultNameSpace) {
        StaticNameSpace::Loan f(*defaultNameSpace, fname);
        if (f.get() == nullptr)
            MP_FAIL("function \"", fname, "\" not found");
        GetToken();
        return evalfunc(ns, f.get());
    }
    std::unique_ptr<MathFunc_t> f(ns->GetFunc(fname));
    if (!f)
        MP_FAIL("function \"", fname, "\" not found");
    GetToken();
    return evalfunc(ns, f.get());
}

/* The detail text of a missing mandatory argument of kind k. */
static const char *missing_argument(MathParser::ArgType k)
{
    switch (k) {
    case MathParser::ArgBool:
        return "bool argument expected";
    case MathParser::ArgInt:
        return "integer argument expected";
    case MathParser::ArgReal:
        return "real argument expected";
    case MathParser::ArgString:
        return "string argument expected";
    default:
        return "argument expected";
    }
}

TypedValue MathParser::evalfunc(NameSpace *ns, MathFunc_t *f)
{
    /* evalfunc: [ stmtlist { "," stmtlist } ], bound to the formal arguments */
    MathArgs &a = f->args;
    for (size_t i = 1; i < a.size(); ++i) {
        MathArg_t *h = a[i];
        ArgType k = h->Type();
        switch (k) {
        case ArgNone:
            break;
        case ArgAny:
        case ArgBool:
        case ArgInt:
        case ArgReal:
        case ArgString:
            if (currToken == TokCloseParen) {
                if (!h->IsFlag(ArgOptional))
                    MP_FAIL(missing_argument(k));
                h->SetFlag(ArgOmitted);
            } else {
                TypedValue v = stmtlist();
                if (k == ArgAny)
                    (*static_cast<MathArgAny_t *>(h))() = std::move(v);
                else if (k == ArgBool)
                    (*static_cast<MathArgBool_t *>(h))() = v.GetBool();
                else if (k == ArgInt)
                    (*static_cast<MathArgInt_t *>(h))() = v.GetInt();
                else if (k == ArgReal)
                    (*static_cast<MathArgReal_t *>(h))() = v.GetReal();
                else
                    (*static_cast<MathArgString_t *>(h))() = v.GetString();
            }
            break;
        default:
            throw ErrGeneric(KORVO_EXCEPT_ARGS());
        }
        if (i + 1 < a.size() && a[i + 1]->Type() != ArgNone) {
            if (currToken == TokCloseParen) {
                if (!a[i + 1]->IsFlag(ArgOptional))
                    MP_FAIL("mandatory argument expected");
            } else if (currToken == TokArgumentSep) {
                GetToken();
            } else {
                MP_FAIL("argument separator expected");
            }
        }
    }
    if (f->check != nullptr && f->check(a) != 0)
        MP_FAIL("", f->name, ": error ", f->checkMessage);
    return ns->EvalFunc(f);
}
