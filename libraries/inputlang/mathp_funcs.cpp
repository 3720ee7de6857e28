/*
** mathp_funcs.cpp: the built-in namespace "default" and its functions.
**
** Every function is a record of typed argument holders with an evaluation
** function and an optional domain check; the parser stores the arguments of
** a call into a copy of the record, runs the check and then asks the
** namespace to evaluate it.  The checks stand between the input file and
** the C library: a value outside a function's domain is an input error with
** the function's name, not a NaN that surfaces somewhere later.  sprintf
** gets the same treatment for its format, which comes from the input file:
** the format is checked to convert exactly the one value given, of its type,
** before the C library sees it.
**
** rand() and random() draw from the library's own generator (splitmix64,
** its top 15 bits), so that a seed gives the same sequence on every
** platform and no other user of the C library's rand() disturbs it.
*/
#include "mathp.h"

#include "verbosity.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <sstream>

typedef MathParser::MathArgs MathArgs;
typedef MathParser::MathArgBool_t ArgBool;
typedef MathParser::MathArgInt_t ArgInt;
typedef MathParser::MathArgReal_t ArgReal;
typedef MathParser::MathArgString_t ArgString;
typedef MathParser::MathArgAny_t ArgAny;

/* The holder at index i of a record, as the class its kind says it is. */
template <class H>
static H &arg(const MathArgs &a, size_t i)
{
    return *static_cast<H *>(a[i]);
}

static double real_arg(const MathArgs &a, size_t i)
{
    return arg<ArgReal>(a, i)();
}

static void set_real(const MathArgs &a, double r)
{
    arg<ArgReal>(a, 0)() = r;
}

/* ---- the pseudo-random generator ----------------------------------------- */

static uint64_t random_state = 0; /* splitmix64 state; process-wide, unlocked */

static void seed_random(uint64_t s)
{
    random_state = s;
}

void MathParser::SeedRandom(unsigned long s)
{
    seed_random(s);
}

/* The next integer of the sequence, 0 to 32767. */
static int next_random()
{
    uint64_t z = (random_state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    return int(z >> 49);
}

/* ---- evaluation functions ------------------------------------------------ */

/* Result (real) = F(argument 1). */
template <class A, class R, R (*F)(A)>
static int mp_func_1(const MathArgs &a)
{
    set_real(a, F(real_arg(a, 1)));
    return 0;
}

/* Result (real) = F(argument 1, argument 2). */
template <class A, class R, R (*F)(A, A)>
static int mp_func_2(const MathArgs &a)
{
    set_real(a, F(real_arg(a, 1), real_arg(a, 2)));
    return 0;
}

/* The C library's functions, each with one signature to instantiate with. */
// clang-format off
#define MP_C1(f) static double c_##f(double x) { return std::f(x); }
#define MP_C2(f) static double c_##f(double x, double y) { return std::f(x, y); }
MP_C1(asin) MP_C1(acos) MP_C1(atan) MP_C1(cos) MP_C1(sin) MP_C1(tan) MP_C1(cosh) MP_C1(sinh)
MP_C1(tanh) MP_C1(exp) MP_C1(log) MP_C1(log10) MP_C1(sqrt) MP_C1(fabs) MP_C1(floor) MP_C1(ceil)
MP_C2(atan2) MP_C2(copysign)
// clang-format on
#undef MP_C1
#undef MP_C2

        static int mp_actg(const MathArgs &a)
{
    set_real(a, std::atan2(1.0, real_arg(a, 1)));
    return 0;
}

static int mp_actg2(const MathArgs &a)
{
    set_real(a, std::atan2(real_arg(a, 2), real_arg(a, 1)));
    return 0;
}

static int mp_ctg(const MathArgs &a)
{
    set_real(a, 1.0 / std::tan(real_arg(a, 1)));
    return 0;
}

static int mp_ctgh(const MathArgs &a)
{
    set_real(a, 1.0 / std::tanh(real_arg(a, 1)));
    return 0;
}

static int mp_sign(const MathArgs &a)
{
    double x = real_arg(a, 1);
    arg<ArgInt>(a, 0)() = (x != 0.0 || std::isnan(x)) ? int(std::copysign(1.0, x)) : 0;
    return 0;
}

static int mp_max(const MathArgs &a)
{
    double x = real_arg(a, 1), y = real_arg(a, 2);
    set_real(a, x < y ? y : x);
    return 0;
}

static int mp_min(const MathArgs &a)
{
    double x = real_arg(a, 1), y = real_arg(a, 2);
    set_real(a, y < x ? y : x);
    return 0;
}

static int mp_rand(const MathArgs &a)
{
    arg<ArgInt>(a, 0)() = next_random();
    return 0;
}

static int mp_rndm(const MathArgs &a)
{
    set_real(a, 2.0 * next_random() / 32767.0 - 1.0);
    return 0;
}

static int mp_srnd(const MathArgs &a)
{
    /* The seed's bit pattern, so that a negative seed is a seed too. */
    seed_random(static_cast<uint32_t>(arg<ArgInt>(a, 1)()));
    return 0;
}

static int mp_step(const MathArgs &a)
{
    double x = real_arg(a, 1);
    set_real(a, x > 0.0 ? 1.0 : (x < 0.0 ? 0.0 : 0.5));
    return 0;
}

static int mp_ramp(const MathArgs &a)
{
    double x = real_arg(a, 1);
    set_real(a, x > 0.0 ? x : 0.0);
    return 0;
}

static int mp_sramp(const MathArgs &a)
{
    double x = real_arg(a, 1), m = real_arg(a, 2);
    set_real(a, x < 0.0 ? 0.0 : (m < x ? m : x));
    return 0;
}

static int mp_par(const MathArgs &a)
{
    double x = real_arg(a, 1);
    set_real(a, x > 0.0 ? x * x : 0.0);
    return 0;
}

/* The interval tests: open (l) or closed (e) at the lower and upper end. */
enum mp_in_e { IN_LL = 0, IN_LE = 1, IN_EL = 2, IN_EE = 3 };

template <mp_in_e E>
static int mp_in(const MathArgs &a)
{
    double lo = real_arg(a, 1), x = real_arg(a, 2), hi = real_arg(a, 3);
    bool below = (E == IN_LL || E == IN_LE) ? lo >= x : lo > x;
    bool above = (E == IN_LL || E == IN_EL) ? x >= hi : x > hi;
    set_real(a, (below || above) ? 0.0 : 1.0);
    return 0;
}

static int mp_print(const MathArgs &a)
{
    /* A fresh stream: the default formatting, whatever std::cout was set to. */
    std::ostringstream s;
    s << real_arg(a, 1);
    KORVO_COUT(s.str() << std::endl);
    return 0;
}

/* The kinds of value a printf conversion takes. */
enum conv_kind { CONV_INT, CONV_REAL, CONV_STRING };

/*
** Checks that fmt converts exactly one value of kind k: "%%" anywhere, one
** conversion with flags, width and precision in digits, no "*", and no %n
** or %p.  The one length modifier taken is "l" where C gives it no effect
** (before a real conversion) or only makes the integer a long (before d
** and i, which *long_int then tells); the value is passed as an int, a
** long, a double or a C string, nothing else.  Widths and precisions above
** 511 are refused: they could only produce what sprintf refuses anyway,
** after the C library had spent its time (or memory) on them.  Returns the
** reason of a refusal, or null.
*/
static const char *sprintf_format_fault(const char *fmt, conv_kind k, bool *long_int)
{
    int conversions = 0;
    bool mismatch = false;
    *long_int = false;
    for (const char *p = fmt; *p != '\0'; ++p) {
        if (*p != '%')
            continue;
        ++p;
        if (*p == '%')
            continue;
        while (*p != '\0' && std::strchr("-+ #0", *p) != nullptr)
            ++p;
        for (int part = 0; part < 2; ++part) {
            if (part == 1) {
                if (*p != '.')
                    break;
                ++p;
            }
            if (*p == '*')
                return "a width or precision of \"*\"";
            long n = 0;
            for (; *p >= '0' && *p <= '9'; ++p) {
                n = n * 10 + (*p - '0');
                if (n > 511)
                    return "a width or precision above 511";
            }
        }
        bool l = *p == 'l';
        if (l)
            ++p;
        if (*p == '\0')
            return "an unfinished conversion";
        if (std::strchr("hlLqjztI", *p) != nullptr || (l && std::strchr("difFeEgGaA", *p) == nullptr))
            return "a length modifier other than l before d i f F e E g G a A";
        conv_kind c;
        if (std::strchr("diouxXc", *p) != nullptr)
            c = CONV_INT;
        else if (std::strchr("fFeEgGaA", *p) != nullptr)
            c = CONV_REAL;
        else if (*p == 's')
            c = CONV_STRING;
        else
            return "a conversion other than d i o u x X c f F e E g G a A s";
        mismatch = mismatch || c != k;
        *long_int = l && c == CONV_INT;
        ++conversions;
    }
    if (conversions == 0)
        return "no conversion";
    if (conversions > 1)
        return "more than one conversion";
    if (mismatch)
        return "a conversion for a value of another type";
    return nullptr;
}

static int mp_sprintf(const MathArgs &a)
{
    const std::string &fmt = arg<ArgString>(a, 1)();
    const TypedValue &v = arg<ArgAny>(a, 2)();
    conv_kind k;
    switch (v.GetType()) {
    case TypedValue::VAR_BOOL:
    case TypedValue::VAR_INT:
        k = CONV_INT;
        break;
    case TypedValue::VAR_REAL:
        k = CONV_REAL;
        break;
    case TypedValue::VAR_STRING:
        k = CONV_STRING;
        break;
    default:
        throw ErrGeneric(KORVO_EXCEPT_ARGS());
    }
    bool long_int;
    if (const char *fault = sprintf_format_fault(fmt.c_str(), k, &long_int))
        throw ErrGeneric(KORVO_EXCEPT_ARGS("sprintf: format \"" + fmt + "\" refused (" + fault +
                                           ") for a value of type " + v.GetTypeName()));
    char buf[512];
    int n;
    /* The format is checked above: one conversion of the value's kind (and
    ** of the length it names). */
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#endif
    if (k == CONV_INT && long_int)
        n = std::snprintf(buf, sizeof buf, fmt.c_str(), long(v.GetInt()));
    else if (k == CONV_INT)
        n = std::snprintf(buf, sizeof buf, fmt.c_str(), int(v.GetInt()));
    else if (k == CONV_REAL)
        n = std::snprintf(buf, sizeof buf, fmt.c_str(), v.GetReal());
    else
        n = std::snprintf(buf, sizeof buf, fmt.c_str(), v.GetString().c_str());
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
    if (n < 0 || size_t(n) >= sizeof buf)
        throw ErrGeneric(KORVO_EXCEPT_ARGS());
    arg<ArgString>(a, 0)() = std::string(buf, size_t(n));
    return 0;
}

static int mp_stop(const MathArgs &a)
{
    if (arg<ArgInt>(a, 1)() == 0)
        return 0;
    if (arg<ArgInt>(a, 2)() != 0) {
        KORVO_COUT("mp_stop(FAILURE)" << std::endl);
        throw ErrGeneric(KORVO_EXCEPT_ARGS());
    }
    KORVO_COUT("mp_stop(SUCCESS)" << std::endl);
    throw NoErr(KORVO_EXCEPT_ARGS());
}

/* The casts: the result slot's kind is the type. */
static int mp_cast(const MathArgs &a)
{
    const TypedValue &v = arg<ArgAny>(a, 1)();
    switch (a[0]->Type()) {
    case MathParser::ArgBool:
        arg<ArgBool>(a, 0)() = v.GetBool();
        break;
    case MathParser::ArgInt:
        arg<ArgInt>(a, 0)() = v.GetInt();
        break;
    case MathParser::ArgReal:
        arg<ArgReal>(a, 0)() = v.GetReal();
        break;
    default: {
        TypedValue s(TypedValue::VAR_STRING);
        s.Cast(v);
        arg<ArgString>(a, 0)() = s.GetString();
        break;
    }
    }
    return 0;
}

/* ---- domain checks: non-zero outside the domain -------------------------- */

static const double mp_eps = std::numeric_limits<double>::epsilon();
static const double mp_pi = 3.141592653589793;

/* x/pi truncated toward zero as a 32-bit integer, held at the integer's
** limits (NaN gives 0) instead of the undefined conversion. */
static double pi_multiple(double x)
{
    double q = std::trunc(x / mp_pi);
    if (!(q == q))
        return 0.0;
    if (q > 2147483647.0)
        return 2147483647.0;
    if (q < -2147483648.0)
        return -2147483648.0;
    return q;
}

static int mp_asin_t(const MathArgs &a)
{
    double x = real_arg(a, 1);
    return x > 1.0 || x < -1.0;
}

static int mp_acos_t(const MathArgs &a)
{
    return mp_asin_t(a);
}

static int mp_tan_t(const MathArgs &a)
{
    double x = real_arg(a, 1);
    return std::fabs(std::fabs(x - pi_multiple(x) * mp_pi) - mp_pi / 2.0) < mp_eps;
}

static int mp_ctg_t(const MathArgs &a)
{
    double x = real_arg(a, 1);
    return std::fabs(x - pi_multiple(x) * mp_pi) < mp_eps;
}

static int mp_ctgh_t(const MathArgs &a)
{
    return std::fabs(real_arg(a, 1)) < mp_eps;
}

static int mp_greater_than_0_t(const MathArgs &a)
{
    return real_arg(a, 1) <= 0.0;
}

static int mp_greater_than_or_equal_to_0_t(const MathArgs &a)
{
    return real_arg(a, 1) < 0.0;
}

/* ---- the namespace -------------------------------------------------------- */

static bool sns = false; /* a built-in namespace was made in this process */

/* The registration table: name, kinds of the result and of up to three
** arguments (ArgNone ends the list), evaluation, check, check message. */
struct FuncDef {
    const char *name;
    MathParser::ArgType result;
    MathParser::ArgType args[3];
    MathParser::MathFunc_f eval;
    MathParser::MathFuncTest_f check;
    const char *checkMessage;
};

#define R MathParser::ArgReal
#define I MathParser::ArgInt
#define N MathParser::ArgNone
static const FuncDef func_defs[] = {
    {"asin", R, {R, N, N}, mp_func_1<double, double, c_asin>, mp_asin_t, "invalid arg to asin()"},
    {"acos", R, {R, N, N}, mp_func_1<double, double, c_acos>, mp_acos_t, "invalid arg to acos()"},
    {"atan", R, {R, N, N}, mp_func_1<double, double, c_atan>, nullptr, ""},
    {"actan", R, {R, N, N}, mp_actg, nullptr, ""},
    {"atan2", R, {R, R, N}, mp_func_2<double, double, c_atan2>, nullptr, ""},
    {"actan2", R, {R, R, N}, mp_actg2, nullptr, ""},
    {"cos", R, {R, N, N}, mp_func_1<double, double, c_cos>, nullptr, ""},
    {"sin", R, {R, N, N}, mp_func_1<double, double, c_sin>, nullptr, ""},
    {"tan", R, {R, N, N}, mp_func_1<double, double, c_tan>, mp_tan_t, ""},
    {"ctan", R, {R, N, N}, mp_ctg, mp_ctg_t, ""},
    {"cosh", R, {R, N, N}, mp_func_1<double, double, c_cosh>, nullptr, ""},
    {"sinh", R, {R, N, N}, mp_func_1<double, double, c_sinh>, nullptr, ""},
    {"tanh", R, {R, N, N}, mp_func_1<double, double, c_tanh>, nullptr, ""},
    {"ctanh", R, {R, N, N}, mp_ctgh, mp_ctgh_t, ""},
    {"exp", R, {R, N, N}, mp_func_1<double, double, c_exp>, nullptr, ""},
    {"log", R, {R, N, N}, mp_func_1<double, double, c_log>, mp_greater_than_0_t, ""},
    {"log10", R, {R, N, N}, mp_func_1<double, double, c_log10>, mp_greater_than_0_t, ""},
    {"sqrt", R, {R, N, N}, mp_func_1<double, double, c_sqrt>, mp_greater_than_or_equal_to_0_t, ""},
    {"abs", R, {R, N, N}, mp_func_1<double, double, c_fabs>, nullptr, ""},
    {"sign", I, {R, N, N}, mp_sign, nullptr, ""},
    {"copysign", R, {R, R, N}, mp_func_2<double, double, c_copysign>, nullptr, ""},
    {"max", R, {R, R, N}, mp_max, nullptr, ""},
    {"min", R, {R, R, N}, mp_min, nullptr, ""},
    {"floor", R, {R, N, N}, mp_func_1<double, double, c_floor>, nullptr, ""},
    {"ceil", R, {R, N, N}, mp_func_1<double, double, c_ceil>, nullptr, ""},
    {"rand", I, {N, N, N}, mp_rand, nullptr, ""},
    {"random", R, {N, N, N}, mp_rndm, nullptr, ""},
    {"seed", MathParser::ArgVoid, {I, N, N}, mp_srnd, nullptr, ""},
    {"step", R, {R, N, N}, mp_step, nullptr, ""},
    {"ramp", R, {R, N, N}, mp_ramp, nullptr, ""},
    {"sramp", R, {R, R, N}, mp_sramp, nullptr, ""},
    {"par", R, {R, N, N}, mp_par, nullptr, ""},
    {"in_ll", R, {R, R, R}, mp_in<IN_LL>, nullptr, ""},
    {"in_le", R, {R, R, R}, mp_in<IN_LE>, nullptr, ""},
    {"in_el", R, {R, R, R}, mp_in<IN_EL>, nullptr, ""},
    {"in_ee", R, {R, R, R}, mp_in<IN_EE>, nullptr, ""},
    {"print", MathParser::ArgVoid, {R, N, N}, mp_print, nullptr, ""},
    {"sprintf", MathParser::ArgString, {MathParser::ArgString, MathParser::ArgAny, N}, mp_sprintf, nullptr, ""},
    {"stop", MathParser::ArgVoid, {I, I, N}, mp_stop, nullptr, ""},
    {"bool", MathParser::ArgBool, {MathParser::ArgAny, N, N}, mp_cast, nullptr, ""},
    {"integer", I, {MathParser::ArgAny, N, N}, mp_cast, nullptr, ""},
    {"real", R, {MathParser::ArgAny, N, N}, mp_cast, nullptr, ""},
    {"string", MathParser::ArgString, {MathParser::ArgAny, N, N}, mp_cast, nullptr, ""},
};
#undef R
#undef I
#undef N

/* A new mandatory holder of kind k (a kind the table uses). */
static MathParser::MathArg_t *new_holder(MathParser::ArgType k)
{
    switch (k) {
    case MathParser::ArgAny:
        return new ArgAny();
    case MathParser::ArgVoid:
        return new MathParser::MathArgVoid_t();
    case MathParser::ArgBool:
        return new ArgBool(false);
    case MathParser::ArgInt:
        return new ArgInt(0);
    case MathParser::ArgReal:
        return new ArgReal(0.0);
    default:
        return new ArgString();
    }
}

MathParser::StaticNameSpace::StaticNameSpace(Table *pTable) : NameSpace("default"), table(pTable)
{
    if (sns)
        throw MathParser::ErrGeneric(KORVO_EXCEPT_ARGS());
    try {
        for (const FuncDef &d : func_defs) {
            std::unique_ptr<MathFunc_t> f(new MathFunc_t);
            f->name = d.name;
            f->nameSpace = this;
            f->eval = d.eval;
            f->check = d.check;
            f->checkMessage = d.checkMessage;
            f->args.push_back(nullptr); /* the slot first: a failing push_back cannot leak a holder */
            f->args.back() = new_holder(d.result);
            for (MathParser::ArgType k : d.args) {
                if (k == ArgNone)
                    break;
                f->args.push_back(nullptr);
                f->args.back() = new_holder(k);
            }
            Entry &e = func[f->name];
            e.proto = f.release();
            e.reusable = true;
            for (const MathArg_t *h : e.proto->args)
                e.reusable = e.reusable && h->Type() != ArgAny;
        }
    } catch (...) {
        func.clear();
        throw;
    }
    sns = true;
}

MathParser::StaticNameSpace::~StaticNameSpace() = default;

MathParser::StaticNameSpace::Entry::~Entry()
{
    delete proto;
    for (MathFunc_t *f : spare)
        delete f;
}

bool MathParser::StaticNameSpace::IsFunc(const std::string &fname) const
{
    return func.find(fname) != func.end();
}

MathParser::MathFunc_t *MathParser::StaticNameSpace::GetFunc(const std::string &fname) const
{
    funcType::const_iterator i = func.find(fname);
    return i == func.end() ? nullptr : new MathFunc_t(*i->second.proto);
}

/* The spare list keeps room for every copy there is, so that giving one
** back never allocates (and never fails in a destructor). */
MathParser::StaticNameSpace::Loan::Loan(StaticNameSpace &ns, const std::string &fname) : entry(nullptr), f(nullptr)
{
    funcType::iterator i = ns.func.find(fname);
    if (i == ns.func.end())
        return;
    Entry &e = i->second;
    if (!e.reusable || e.spare.empty()) {
        if (e.reusable)
            e.spare.reserve(e.lent + 1);
        f = new MathFunc_t(*e.proto);
    } else {
        f = e.spare.back();
        e.spare.pop_back();
    }
    ++e.lent;
    entry = &e;
}

/* A copy given back is made equal to a fresh copy of the record again:
** every holder takes the record's value and flags (the parser sets the
** omitted flag, the functions write their result).  Holders of any value
** would have to be reset past the assignment rules of TypedValue, so the
** few functions with one (the casts, sprintf) get a fresh copy each call. */
MathParser::StaticNameSpace::Loan::~Loan()
{
    if (f == nullptr)
        return;
    --entry->lent;
    if (!entry->reusable) {
        delete f;
        return;
    }
    const MathArgs &from = entry->proto->args;
    for (size_t i = 0; i < from.size(); ++i) {
        MathArg_t *h = f->args[i];
        switch (h->Type()) {
        case ArgBool:
            *static_cast<MathArgBool_t *>(h) = *static_cast<const MathArgBool_t *>(from[i]);
            break;
        case ArgInt:
            *static_cast<MathArgInt_t *>(h) = *static_cast<const MathArgInt_t *>(from[i]);
            break;
        case ArgReal:
            *static_cast<MathArgReal_t *>(h) = *static_cast<const MathArgReal_t *>(from[i]);
            break;
        case ArgString:
            *static_cast<MathArgString_t *>(h) = *static_cast<const MathArgString_t *>(from[i]);
            break;
        default:
            *h = *from[i];
            break;
        }
    }
    entry->spare.push_back(f);
}

TypedValue MathParser::StaticNameSpace::EvalFunc(MathFunc_t *f) const
{
    f->eval(f->args);
    const MathArg_t *r = f->args[0];
    switch (r->Type()) {
    case ArgVoid:
        return TypedValue(Int(0));
    case ArgBool:
        return TypedValue(static_cast<const MathArgBool_t *>(r)->operator()());
    case ArgInt:
        return TypedValue(Int(static_cast<const MathArgInt_t *>(r)->operator()()));
    case ArgReal:
        return TypedValue(static_cast<const MathArgReal_t *>(r)->operator()());
    case ArgString:
        return TypedValue(static_cast<const MathArgString_t *>(r)->operator()());
    default:
        throw MathParser::ErrGeneric(KORVO_EXCEPT_ARGS());
    }
}

Table *MathParser::StaticNameSpace::GetTable()
{
    return table;
}
