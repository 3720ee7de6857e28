/*
** table.cpp: named values, variables, the symbol table with its predefined
** constants, and its listing.
**
** The table holds its named values by shared pointer: a table assigned from
** another refers to the same values, and each value is deleted once, when
** the last table that refers to it is destroyed or reassigned.  The
** predefined constants are plain constant data, so a standard table may be
** built at any time, even while other files' statics are being initialised.
*/
#include "table.h"

#include <cstring>
#include <limits>
#include <ostream>
#include <utility>

#include "verbosity.h"

/* ---- named values ------------------------------------------------------- */

NamedValue::NamedValue(const char *s) : sName(nullptr)
{
    AllocName(s);
}

NamedValue::~NamedValue()
{
    delete[] sName;
}

void NamedValue::AllocName(const char *s)
{
    if (s == nullptr)
        s = "";
    size_t len = std::strlen(s);
    char *copy = new char[len + 1];
    std::memcpy(copy, s, len + 1);
    delete[] sName;
    sName = copy;
}

bool NamedValue::IsVar() const
{
    return false;
}

const char *NamedValue::GetTypeName() const
{
    return TypedValue::GetTypeName(GetType());
}

const char *NamedValue::GetName() const
{
    return sName;
}

/* ---- variables ---------------------------------------------------------- */

Var::Var(const char *s, const TypedValue &v) : NamedValue(s), value(v)
{
    value.SetConst(v.Const(), true);
}

Var::Var(const char *s, const bool &v) : NamedValue(s), value(v) {}
Var::Var(const char *s, const Int &v) : NamedValue(s), value(v) {}
Var::Var(const char *s, const Real &v) : NamedValue(s), value(v) {}
Var::Var(const char *s, const std::string &v) : NamedValue(s), value(v) {}
Var::Var(const char *s, const char *v) : NamedValue(s), value(v) {}

Var::~Var() = default;

bool Var::IsVar() const
{
    return true;
}

TypedValue::Type Var::GetType() const
{
    return value.GetType();
}

TypedValue Var::GetVal() const
{
    return value;
}

bool Var::Const() const
{
    return value.Const();
}

bool Var::MayChange() const
{
    return !value.Const();
}

void Var::SetVal(const bool &v)
{
    value.Set(v);
}
void Var::SetVal(const Int &v)
{
    value.Set(v);
}
void Var::SetVal(const Real &v)
{
    value.Set(v);
}
void Var::SetVal(const std::string &v)
{
    value.Set(v);
}
void Var::SetVal(const char *v)
{
    value.Set(v);
}
void Var::SetVal(const TypedValue &v)
{
    value = v;
}

void Var::Cast(const TypedValue &v, bool bStrict)
{
    value.Cast(v, bStrict);
}

/* ---- the predefined constants ------------------------------------------- */

namespace {

/* One predefined constant: a name and a bool, integer or real payload. */
struct tmp_sym {
    const char *name;      /* null ends the array */
    TypedValue::Type type; /* VAR_BOOL, VAR_INT or VAR_REAL */
    Int i;                 /* bool and integer payload */
    Real r;                /* real payload */
};

/* In the order they are entered; the reals are the doubles nearest to the
** decimal figures. */
constexpr tmp_sym consts[] = {
    {"TRUE", TypedValue::VAR_BOOL, 1, 0.0},
    {"FALSE", TypedValue::VAR_BOOL, 0, 0.0},
    {"RAND_MAX", TypedValue::VAR_INT, 32767, 0.0},
    {"INT_MAX", TypedValue::VAR_INT, std::numeric_limits<Int>::max(), 0.0},
    {"INT_MIN", TypedValue::VAR_INT, std::numeric_limits<Int>::min(), 0.0},
    {"REAL_MAX", TypedValue::VAR_REAL, 0, std::numeric_limits<Real>::max()},
    {"REAL_MIN", TypedValue::VAR_REAL, 0, std::numeric_limits<Real>::min()},
    {"e", TypedValue::VAR_REAL, 0, 2.7182818284590451},
    {"pi", TypedValue::VAR_REAL, 0, 3.1415926535897931},
    {"in2m", TypedValue::VAR_REAL, 0, 0.0254},
    {"m2in", TypedValue::VAR_REAL, 0, 39.370078740157481},
    {"in2mm", TypedValue::VAR_REAL, 0, 25.4},
    {"mm2in", TypedValue::VAR_REAL, 0, 0.03937007874015748},
    {"ft2m", TypedValue::VAR_REAL, 0, 0.3048},
    {"m2ft", TypedValue::VAR_REAL, 0, 3.280839895013123},
    {"lb2kg", TypedValue::VAR_REAL, 0, 0.45359237},
    {"kg2lb", TypedValue::VAR_REAL, 0, 2.2046226218487757},
    {"deg2rad", TypedValue::VAR_REAL, 0, 0.017453292519943295},
    {"rad2deg", TypedValue::VAR_REAL, 0, 57.295779513082323},
    {"slug2kg", TypedValue::VAR_REAL, 0, 14.593902937206364},
    {"kg2slug", TypedValue::VAR_REAL, 0, 0.068521765856791761},
    {nullptr, TypedValue::VAR_INT, 0, 0.0},
};

TypedValue constant_value(const tmp_sym &c)
{
    switch (c.type) {
    case TypedValue::VAR_BOOL:
        return TypedValue(c.i != 0, true);
    case TypedValue::VAR_INT:
        return TypedValue(c.i, true);
    default:
        return TypedValue(c.r, true);
    }
}

} // namespace

/* ---- the table ---------------------------------------------------------- */

Table::ErrNameAlreadyDefined::ErrNameAlreadyDefined(const char *file, int line, const char *func, std::string text)
    : KorvoErrBase(file, line, func, std::move(text))
{}

Table::Table(bool bSetConstants)
{
    if (!bSetConstants)
        return;
    for (const tmp_sym *c = consts; c->name != nullptr; ++c)
        Put(c->name, constant_value(*c));
}

Table::~Table() = default;

Var *Table::Put(const std::string &name, const TypedValue &v)
{
    VM::iterator hint = vm.lower_bound(name);
    if (hint != vm.end() && hint->first == name) {
        KORVO_CERR("Table::Put(): name \"" << name << "\" already defined" << std::endl);
        throw ErrNameAlreadyDefined(KORVO_EXCEPT_ARGS());
    }
    std::shared_ptr<Var> var = std::make_shared<Var>(name.c_str(), v);
    vm.emplace_hint(hint, name, var);
    return var.get();
}

const NamedValue *Table::Put(NamedValue *p)
{
    std::string name = p->GetName();
    VM::iterator hint = vm.lower_bound(name);
    if (hint != vm.end() && hint->first == name) {
        KORVO_CERR("Table::Put(): name \"" << name << "\" already defined" << std::endl);
        throw ErrNameAlreadyDefined(KORVO_EXCEPT_ARGS());
    }
    /* The caller keeps p on every failure, allocation failures included:
    ** the entry is made empty first, and a shared pointer made from a
    ** unique one leaves it alone when it cannot allocate. */
    VM::iterator it = vm.emplace_hint(hint, name, nullptr);
    std::unique_ptr<NamedValue> owner(p);
    try {
        it->second = std::shared_ptr<NamedValue>(std::move(owner));
    } catch (...) {
        owner.release();
        vm.erase(it);
        throw;
    }
    return p;
}

NamedValue *Table::Get(const std::string &name) const
{
    VM::const_iterator it = vm.find(name);
    return it != vm.end() ? it->second.get() : nullptr;
}

Table &Table::operator=(const Table &t)
{
    if (this != &t)
        vm = t.vm;
    return *this;
}

const Table::VM &Table::GetMap() const
{
    return vm;
}

std::ostream &operator<<(std::ostream &out, const Table &T)
{
    for (const Table::VM::value_type &entry : T.GetMap()) {
        const NamedValue &nv = *entry.second;
        out << "  ";
        if (nv.Const())
            out << "const ";
        out << nv.GetTypeName() << ' ' << entry.first << " = " << nv.GetVal() << '\n';
    }
    return out;
}
