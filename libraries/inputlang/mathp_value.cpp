/*
** mathp_value.cpp: TypedValue, its errors, its conversions, its operators
** and its printed form.
**
** The conversion rules are tables (accessors, setters, assignment, Cast) and
** each function below is one row or one column of them, dispatched on a
** type code.  Integer arithmetic is carried out in unsigned 32-bit
** arithmetic and mapped back, so every integer result wraps in two's
** complement without undefined behaviour, INT_MIN / -1 included (it gives
** INT_MIN, and INT_MIN % -1 gives 0, where the processor would trap).  A
** real becomes an integer through korvo_real_to_int only, which truncates
** toward zero and saturates, so no out-of-range or NaN real ever reaches
** the language's undefined conversion.
*/
#include "mathp_value.h"

#include <cstdio>
#include <functional>
#include <limits>
#include <locale>
#include <ostream>
#include <sstream>
#include <utility>

#include "parser.h"
#include "verbosity.h"

/* The two-type form of the wrong-type error, thrown from the function
** that uses it. */
#define WRONG_TYPE(target, source) TypedValue::ErrWrongType(KORVO_EXCEPT_SITE, (target), (source))

namespace {

const Int INT_LOW = std::numeric_limits<Int>::min();

/* The two's complement value of a 32-bit pattern. */
Int from_bits(uint32_t u)
{
    return u <= 0x7fffffffu ? static_cast<Int>(u) : static_cast<Int>(u - 0x80000000u) + INT_LOW;
}

Int int_add(Int a, Int b)
{
    return from_bits(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
Int int_sub(Int a, Int b)
{
    return from_bits(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
Int int_mul(Int a, Int b)
{
    return from_bits(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
Int int_neg(Int a)
{
    return from_bits(0u - static_cast<uint32_t>(a));
}

/* Truncating division; b must not be 0.  INT_MIN / -1 wraps to INT_MIN. */
Int int_div(Int a, Int b)
{
    return b == -1 ? int_neg(a) : a / b;
}

/* Remainder with the sign of the dividend; b must not be 0. */
Int int_mod(Int a, Int b)
{
    return b == -1 ? 0 : a % b;
}

bool integral(TypedValue::Type t)
{
    return t == TypedValue::VAR_BOOL || t == TypedValue::VAR_INT;
}

/* The "%e" rendering of a real and the "%ld" rendering of an integer. */
std::string render(Real r)
{
    char buf[512];
    std::snprintf(buf, sizeof buf, "%e", r);
    return buf;
}

std::string render(Int i)
{
    char buf[512];
    std::snprintf(buf, sizeof buf, "%ld", static_cast<long>(i));
    return buf;
}

} // namespace

/* ---- errors ------------------------------------------------------------- */

TypedValue::ErrWrongType::ErrWrongType(const char *file, int line, const char *func, std::string text)
    : KorvoErrBase(file, line, func, std::move(text))
{}

TypedValue::ErrWrongType::ErrWrongType(const char *file, int line, const char *func, Type target, Type source)
    : KorvoErrBase(file, line, func,
                   std::string("cannot cast \"") + GetTypeName(source) + "\" into \"" + GetTypeName(target) + "\"")
{}

TypedValue::ErrUnknownType::ErrUnknownType(const char *file, int line, const char *func, std::string text)
    : KorvoErrBase(file, line, func, std::move(text))
{}

TypedValue::ErrConstraintViolation::ErrConstraintViolation(const char *file, int line, const char *func,
                                                           std::string text)
    : KorvoErrBase(file, line, func, std::move(text))
{}

/* ---- construction ------------------------------------------------------- */

TypedValue::TypedValue() : type(VAR_UNKNOWN), bConst(false)
{
    v.i = 0;
}

TypedValue::TypedValue(const bool &b, bool isConst) : type(VAR_BOOL), bConst(isConst)
{
    v.i = b ? 1 : 0;
}

TypedValue::TypedValue(const Int &i, bool isConst) : type(VAR_INT), bConst(isConst)
{
    v.i = i;
}

TypedValue::TypedValue(const Real &r, bool isConst) : type(VAR_REAL), bConst(isConst)
{
    v.r = r;
}

TypedValue::TypedValue(const std::string &str, bool isConst) : type(VAR_STRING), bConst(isConst), s(str)
{
    v.i = 0;
}

TypedValue::TypedValue(const char *str, bool isConst) : type(VAR_STRING), bConst(isConst), s(str != nullptr ? str : "")
{
    v.i = 0;
}

TypedValue::TypedValue(Type t, bool isConst) : type(t), bConst(isConst)
{
    switch (t) {
    case VAR_BOOL:
    case VAR_INT:
    case VAR_STRING:
        v.i = 0;
        break;
    case VAR_REAL:
        v.r = 0.0;
        break;
    default:
        throw ErrUnknownType(KORVO_EXCEPT_ARGS());
    }
}

/* ---- queries ------------------------------------------------------------ */

const char *TypedValue::GetTypeName(Type t)
{
    switch (t) {
    case VAR_BOOL:
        return "bool";
    case VAR_INT:
        return "integer";
    case VAR_REAL:
        return "real";
    case VAR_STRING:
        return "string";
    default:
        throw ErrGeneric(KORVO_EXCEPT_ARGS());
    }
}

const char *TypedValue::GetTypeName() const
{
    return GetTypeName(type);
}

bool TypedValue::GetBool() const
{
    switch (type) {
    case VAR_BOOL:
    case VAR_INT:
        return v.i != 0;
    case VAR_REAL:
        return v.r != 0.0;
    case VAR_STRING:
        throw WRONG_TYPE(VAR_BOOL, VAR_STRING);
    default:
        throw ErrUnknownType(KORVO_EXCEPT_ARGS());
    }
}

Int TypedValue::GetInt() const
{
    switch (type) {
    case VAR_BOOL:
    case VAR_INT:
        return v.i;
    case VAR_REAL:
        return korvo_real_to_int(v.r);
    case VAR_STRING:
        throw WRONG_TYPE(VAR_INT, VAR_STRING);
    default:
        throw ErrUnknownType(KORVO_EXCEPT_ARGS());
    }
}

Real TypedValue::GetReal() const
{
    switch (type) {
    case VAR_BOOL:
    case VAR_INT:
        return v.i;
    case VAR_REAL:
        return v.r;
    case VAR_STRING:
        throw WRONG_TYPE(VAR_REAL, VAR_STRING);
    default:
        throw ErrUnknownType(KORVO_EXCEPT_ARGS());
    }
}

const std::string &TypedValue::GetString() const
{
    switch (type) {
    case VAR_STRING:
        return s;
    case VAR_BOOL:
    case VAR_INT:
    case VAR_REAL:
        throw WRONG_TYPE(VAR_STRING, type);
    default:
        throw ErrUnknownType(KORVO_EXCEPT_ARGS());
    }
}

/* ---- modifiers ---------------------------------------------------------- */

TypedValue &TypedValue::SetType(Type t, bool isConst)
{
    if (bConst)
        throw ErrConstraintViolation(KORVO_EXCEPT_ARGS());
    type = t;
    bConst = isConst;
    return *this;
}

TypedValue &TypedValue::SetConst(bool isConst, bool bForce)
{
    if (bConst && !isConst && !bForce)
        throw ErrConstraintViolation(KORVO_EXCEPT_ARGS());
    bConst = isConst;
    return *this;
}

TypedValue &TypedValue::Set(const bool &b)
{
    if (bConst)
        throw ErrConstraintViolation(KORVO_EXCEPT_ARGS());
    switch (type) {
    case VAR_BOOL:
    case VAR_INT:
        v.i = b ? 1 : 0;
        break;
    case VAR_REAL:
        v.r = b ? 1.0 : 0.0;
        break;
    case VAR_STRING:
        throw WRONG_TYPE(VAR_STRING, VAR_BOOL);
    default:
        throw ErrUnknownType(KORVO_EXCEPT_ARGS());
    }
    return *this;
}

TypedValue &TypedValue::Set(const Int &i)
{
    if (bConst)
        throw ErrConstraintViolation(KORVO_EXCEPT_ARGS());
    switch (type) {
    case VAR_BOOL:
        v.i = i != 0 ? 1 : 0;
        break;
    case VAR_INT:
        v.i = i;
        break;
    case VAR_REAL:
        v.r = i;
        break;
    case VAR_STRING:
        throw WRONG_TYPE(VAR_STRING, VAR_INT);
    default:
        throw ErrUnknownType(KORVO_EXCEPT_ARGS());
    }
    return *this;
}

TypedValue &TypedValue::Set(const Real &r)
{
    if (bConst)
        throw ErrConstraintViolation(KORVO_EXCEPT_ARGS());
    switch (type) {
    case VAR_BOOL:
        v.i = r != 0.0 ? 1 : 0;
        break;
    case VAR_INT:
        v.i = korvo_real_to_int(r);
        break;
    case VAR_REAL:
        v.r = r;
        break;
    case VAR_STRING:
        throw WRONG_TYPE(VAR_STRING, VAR_REAL);
    default:
        throw ErrUnknownType(KORVO_EXCEPT_ARGS());
    }
    return *this;
}

TypedValue &TypedValue::Set(const std::string &str)
{
    if (bConst)
        throw ErrConstraintViolation(KORVO_EXCEPT_ARGS());
    switch (type) {
    case VAR_STRING:
        s = str;
        break;
    case VAR_BOOL:
    case VAR_INT:
    case VAR_REAL:
        throw WRONG_TYPE(type, VAR_STRING);
    default:
        throw ErrUnknownType(KORVO_EXCEPT_ARGS());
    }
    return *this;
}

TypedValue &TypedValue::Set(const char *str)
{
    return Set(std::string(str != nullptr ? str : ""));
}

/* The text a string target takes from val: a copy of a string, the "%e"
** rendering of a real, the "%ld" rendering of a bool or an integer. */
static std::string as_text(const TypedValue &val)
{
    switch (val.GetType()) {
    case TypedValue::VAR_STRING:
        return val.GetString();
    case TypedValue::VAR_REAL:
        return render(val.GetReal());
    case TypedValue::VAR_BOOL:
    case TypedValue::VAR_INT:
        return render(val.GetInt());
    default:
        throw TypedValue::ErrUnknownType(KORVO_EXCEPT_ARGS());
    }
}

TypedValue &TypedValue::operator=(const TypedValue &val)
{
    if (bConst)
        throw ErrConstraintViolation(KORVO_EXCEPT_ARGS());
    if (type == VAR_STRING) {
        s = as_text(val);
        return *this;
    }
    switch (val.type) {
    case VAR_BOOL:
    case VAR_INT:
        type = val.type;
        v.i = val.v.i;
        break;
    case VAR_REAL:
        type = VAR_REAL;
        v.r = val.v.r;
        break;
    case VAR_STRING:
        if (type != VAR_UNKNOWN)
            throw WRONG_TYPE(type, VAR_STRING);
        type = VAR_STRING;
        s = val.s;
        break;
    default:
        if (type != VAR_UNKNOWN)
            throw WRONG_TYPE(type, val.type);
        break;
    }
    return *this;
}

/* Whether a strict cast of val into the target type t would store
** anything but val's value.  Integers: the stored integer is the truncated
** and saturated real, so both a fraction and a real outside the integer
** range change it; NaN always does. */
static bool cast_alters(TypedValue::Type t, const TypedValue &val)
{
    Real r = val.GetReal();
    if (t == TypedValue::VAR_BOOL)
        return !(r == 0.0 || r == 1.0);
    return static_cast<Real>(val.GetInt()) != r;
}

TypedValue &TypedValue::Cast(const TypedValue &val, bool bStrict)
{
    if (bConst)
        throw ErrConstraintViolation(KORVO_EXCEPT_ARGS());
    switch (type) {
    case VAR_STRING:
        s = as_text(val);
        break;
    case VAR_BOOL:
    case VAR_INT:
        if (val.type == VAR_BOOL || (type == VAR_INT && val.type == VAR_INT)) {
            v.i = val.v.i;
            break;
        }
        if (val.type != VAR_INT && val.type != VAR_REAL)
            throw WRONG_TYPE(type, val.type);
        if (bStrict && cast_alters(type, val)) {
            KORVO_CERR(" Error: implicit cast of " << val << " from " << val.GetTypeName() << " to " << GetTypeName()
                                                   << " alters its value" << std::endl);
            throw ErrGeneric(KORVO_EXCEPT_ARGS());
        }
        KORVO_CERR("Warning: implicit cast from " << val.GetTypeName() << " to " << GetTypeName()
                                                  << " may alter its value at line " << korvo_get_line_data()
                                                  << std::endl);
        if (type == VAR_BOOL)
            v.i = val.GetBool() ? 1 : 0;
        else
            v.i = val.GetInt();
        break;
    case VAR_REAL:
        if (val.type != VAR_BOOL && val.type != VAR_INT && val.type != VAR_REAL)
            throw WRONG_TYPE(VAR_REAL, val.type);
        v.r = val.GetReal();
        break;
    default:
        throw ErrUnknownType(KORVO_EXCEPT_ARGS());
    }
    bConst = val.bConst;
    return *this;
}

/* ---- arithmetic --------------------------------------------------------- */

/* a op b: the integer op of two integral operands, else the real op of
** their reals (GetReal raises for a string or an untyped operand). */
template <class RealOp>
static TypedValue arith(const TypedValue &a, const TypedValue &b, Int (*iop)(Int, Int), RealOp rop)
{
    if (integral(a.GetType()) && integral(b.GetType()))
        return TypedValue(iop(a.GetInt(), b.GetInt()));
    Real x = a.GetReal();
    return TypedValue(rop(x, b.GetReal()));
}

/* a op= b on a value that is not constant: an integral a keeps its type
** (Set of the integer result, so a bool holds result != 0); any other a
** becomes a real.  a is unchanged when an operand raises. */
template <class RealOp>
static TypedValue &arith_assign(TypedValue &a, const TypedValue &b, Int (*iop)(Int, Int), RealOp rop)
{
    if (integral(a.GetType()) && integral(b.GetType()))
        return a.Set(iop(a.GetInt(), b.GetInt()));
    Real x = a.GetReal();
    Real r = rop(x, b.GetReal());
    return a.SetType(TypedValue::VAR_REAL).Set(r);
}

TypedValue TypedValue::operator+(const TypedValue &val) const
{
    if (type == VAR_STRING) {
        if (val.type != VAR_STRING && val.type != VAR_REAL && !integral(val.type))
            throw WRONG_TYPE(VAR_STRING, val.type);
        return TypedValue(s + as_text(val));
    }
    return arith(*this, val, int_add, std::plus<Real>());
}

TypedValue TypedValue::operator-(const TypedValue &val) const
{
    return arith(*this, val, int_sub, std::minus<Real>());
}

TypedValue TypedValue::operator*(const TypedValue &val) const
{
    return arith(*this, val, int_mul, std::multiplies<Real>());
}

TypedValue TypedValue::operator/(const TypedValue &val) const
{
    return arith(*this, val, int_div, std::divides<Real>());
}

TypedValue TypedValue::operator%(const TypedValue &val) const
{
    if (!integral(type) || !integral(val.type))
        throw WRONG_TYPE(type, val.type);
    return TypedValue(int_mod(v.i, val.v.i));
}

TypedValue &TypedValue::operator+=(const TypedValue &val)
{
    if (bConst)
        throw ErrConstraintViolation(KORVO_EXCEPT_ARGS());
    if (type == VAR_STRING) {
        if (val.type != VAR_STRING && val.type != VAR_REAL && !integral(val.type))
            throw WRONG_TYPE(VAR_STRING, val.type);
        s += as_text(val);
        return *this;
    }
    return arith_assign(*this, val, int_add, std::plus<Real>());
}

TypedValue &TypedValue::operator-=(const TypedValue &val)
{
    if (bConst)
        throw ErrConstraintViolation(KORVO_EXCEPT_ARGS());
    return arith_assign(*this, val, int_sub, std::minus<Real>());
}

TypedValue &TypedValue::operator*=(const TypedValue &val)
{
    if (bConst)
        throw ErrConstraintViolation(KORVO_EXCEPT_ARGS());
    return arith_assign(*this, val, int_mul, std::multiplies<Real>());
}

TypedValue &TypedValue::operator/=(const TypedValue &val)
{
    if (bConst)
        throw ErrConstraintViolation(KORVO_EXCEPT_ARGS());
    return arith_assign(*this, val, int_div, std::divides<Real>());
}

TypedValue &TypedValue::operator%=(const TypedValue &val)
{
    if (bConst)
        throw ErrConstraintViolation(KORVO_EXCEPT_ARGS());
    if (!integral(type) || !integral(val.type))
        throw WRONG_TYPE(type, val.type);
    v.i = int_mod(v.i, val.v.i);
    type = VAR_INT;
    return *this;
}

/* ---- logical operators and comparisons ---------------------------------- */

bool TypedValue::operator&&(const TypedValue &val) const
{
    return GetReal() != 0.0 && val.GetReal() != 0.0;
}

bool TypedValue::operator||(const TypedValue &val) const
{
    return GetReal() != 0.0 || val.GetReal() != 0.0;
}

bool TypedValue::operator>(const TypedValue &val) const
{
    Real a = GetReal();
    return a > val.GetReal();
}

bool TypedValue::operator>=(const TypedValue &val) const
{
    Real a = GetReal();
    return a >= val.GetReal();
}

bool TypedValue::operator==(const TypedValue &val) const
{
    Real a = GetReal();
    return a == val.GetReal();
}

bool TypedValue::operator<=(const TypedValue &val) const
{
    Real a = GetReal();
    return a <= val.GetReal();
}

bool TypedValue::operator<(const TypedValue &val) const
{
    Real a = GetReal();
    return a < val.GetReal();
}

bool TypedValue::operator!=(const TypedValue &val) const
{
    Real a = GetReal();
    return a != val.GetReal();
}

bool TypedValue::operator!() const
{
    if (type == VAR_STRING)
        return s.empty();
    return GetReal() == 0.0;
}

TypedValue operator-(const TypedValue &val)
{
    switch (val.GetType()) {
    case TypedValue::VAR_REAL:
        return TypedValue(-val.GetReal());
    case TypedValue::VAR_BOOL:
    case TypedValue::VAR_INT:
        return TypedValue(int_neg(val.GetInt()));
    case TypedValue::VAR_STRING:
        throw TypedValue::ErrWrongType(KORVO_EXCEPT_ARGS());
    default:
        throw TypedValue::ErrUnknownType(KORVO_EXCEPT_ARGS());
    }
}

TypedValue operator+(const TypedValue &val)
{
    return val;
}

/* ---- printed form ------------------------------------------------------- */

/* A real goes through a fresh stream so that the target's precision and
** flags do not change it, and in the classic locale so that the decimal
** point is always "."; the "." appended to a text without one marks the
** value as a real (3., 1e+20.). */
std::ostream &operator<<(std::ostream &out, const TypedValue &val)
{
    switch (val.GetType()) {
    case TypedValue::VAR_BOOL:
    case TypedValue::VAR_INT:
        return out << std::to_string(val.GetInt());
    case TypedValue::VAR_REAL: {
        std::ostringstream os;
        os.imbue(std::locale::classic());
        os << val.GetReal();
        std::string text = os.str();
        if (text.find('.') == std::string::npos)
            text += '.';
        return out << text;
    }
    case TypedValue::VAR_STRING:
        return out << '"' << val.GetString() << '"';
    default:
        throw TypedValue::ErrUnknownType(KORVO_EXCEPT_ARGS());
    }
}
