/*
** fuzz_eval.cpp: the expression evaluator on arbitrary text.
**
** The whole input is one text for MathParser::GetForever, whose values go
** to a null stream.  One MathParser serves the whole process (only one may
** ever exist); every input gets a fresh symbol table with the predefined
** constants, and the pseudo-random generator restarts from the same seed,
** so each input is evaluated as if it were the first.  Beside the built-in
** namespace the parser knows a namespace "fz" (a function twice(x) and a
** variable x) and a plug-in "gauge", so that qualified names and plug-in
** text reach code that accepts them, not only their refusals.
**
** Every error of the language derives from KorvoErrBase (syntax and
** evaluation errors, wrong types, names defined twice, stop()); those are
** the documented outcomes and are caught.  Anything else is a finding.
*/
#include "mathp.h"

#include <cstdint>
#include <sstream>
#include <string>

namespace {

typedef MathParser::MathArgs Args;

int twice(const Args &a)
{
    static_cast<MathParser::MathArgReal_t *>(a[0])->operator()() =
        2.0 * static_cast<MathParser::MathArgReal_t *>(a[1])->operator()();
    return 0;
}

/* The namespace "fz": twice(real) and the variable x = 7. */
class FuzzSpace : public MathParser::NameSpace {
public:
    FuzzSpace() : NameSpace("fz"), vars(false) { vars.Put("x", TypedValue(Int(7))); }
    bool IsFunc(const std::string &f) const override { return f == "twice"; }
    MathParser::MathFunc_t *GetFunc(const std::string &f) const override
    {
        if (f != "twice")
            return nullptr;
        MathParser::MathFunc_t *fn = new MathParser::MathFunc_t;
        fn->name = f;
        fn->nameSpace = const_cast<FuzzSpace *>(this);
        fn->args = {new MathParser::MathArgReal_t(0.0), new MathParser::MathArgReal_t(0.0)};
        fn->eval = twice;
        return fn;
    }
    TypedValue EvalFunc(MathParser::MathFunc_t *f) const override
    {
        f->eval(f->args);
        return TypedValue(static_cast<MathParser::MathArgReal_t *>(f->args[0])->operator()());
    }
    Table *GetTable() override { return &vars; }

private:
    Table vars; /* fz::x */
};

/* An integer that counts its reads; its first argument "fail" refuses. */
class Gauge : public MathParser::PlugIn {
public:
    explicit Gauge(MathParser &p) : PlugIn(p) {}
    const char *sName() const override { return "gauge"; }
    int ReadArgs(int argc, const char *const *argv) override
    {
        if (argc > 0 && std::string(argv[0]) == "fail")
            throw ErrGeneric(KORVO_EXCEPT_ARGS("gauge refuses"));
        return 0;
    }
    TypedValue::Type GetType() const override { return TypedValue::VAR_INT; }
    TypedValue GetVal() const override { return TypedValue(Int(++reads)); }

private:
    mutable int reads = 0; /* reads so far */
};

MathParser::PlugIn *make_gauge(MathParser &mp, void *)
{
    return new Gauge(mp);
}

MathParser &parser()
{
    static Table first(true);
    static MathParser *mp = [] {
        MathParser *p = new MathParser(first);
        p->RegisterNameSpace(new FuzzSpace());
        p->RegisterPlugIn("gauge", make_gauge, nullptr);
        return p;
    }();
    return *mp;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 8192)
        return 0;
    MathParser &mp = parser();
    Table fresh(true);
    mp.PutSymbolTable(fresh);
    {
        /* The generator from the same seed for every input (seed() is the
        ** language's own way to restart it). */
        std::istringstream seed("seed(1)");
        InputStream in(seed);
        std::ostream null(nullptr);
        mp.GetForever(in, null);
    }
    std::istringstream text(std::string(reinterpret_cast<const char *>(data), size));
    InputStream in(text);
    std::ostream null(nullptr);
    try {
        mp.GetForever(in, null);
    } catch (const KorvoErrBase &) {
    }
    return 0;
}
