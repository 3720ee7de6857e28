/*
** mathp_value.h: TypedValue, the one value type of the input language.
**
** Every expression result, every variable, every function argument and every
** value read from an input file is a TypedValue: a small tagged scalar that
** is a bool, an integer (32-bit), a real (double) or a string, or still
** untyped, and that may be marked constant.  Three conversion paths differ
** and each has its own rules:
**   - the setters Set() convert into the value's current type, which never
**     changes;
**   - assignment adopts the source's numeric type (a real assigned to an
**     integer value makes it a real value);
**   - Cast() converts into the current type with a warning where the value
**     may change, and, when strict, refuses a conversion that changes it.
** Integer arithmetic wraps in 32-bit two's complement (computed without
** undefined behaviour), and a real that becomes an integer is truncated
** toward zero and saturated at INT_MIN/INT_MAX (NaN gives 0).
**
** Errors (thrown, see except.h): ErrConstraintViolation for any change of a
** constant value, ErrUnknownType for any read of an untyped value,
** ErrWrongType for incompatible types, ErrGeneric for a strict cast that
** would alter the value and for a type code without a name.
*/
#ifndef KORVO_MATHP_VALUE_H
#define KORVO_MATHP_VALUE_H

#include <cmath>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <utility>

#include "except.h"

typedef int32_t Int; /* the language's integer */
typedef double Real; /* the language's real */

/* A real as the language's integer: truncated toward zero and saturated at
** INT_MIN and INT_MAX, NaN giving 0.  Every real that becomes an integer
** goes through here, because the plain conversion of a real outside the
** integer range (or NaN) is undefined. */
inline Int korvo_real_to_int(Real r)
{
    if (std::isnan(r))
        return 0;
    if (r >= 2147483648.0)
        return INT32_MAX;
    if (r <= -2147483649.0)
        return INT32_MIN;
    return static_cast<Int>(r);
}

class TypedValue {
public:
    enum Type {
        VAR_UNKNOWN = -1, /* no type yet; no payload */
        VAR_BOOL = 0,
        VAR_INT = 1,
        VAR_REAL = 2,
        VAR_STRING = 3,
        VAR_LAST /* end marker */
    };

    /* A value cannot be converted to or combined with the required type.
    ** The second form's detail text is "cannot cast \"<source>\" into
    ** \"<target>\""; naming VAR_UNKNOWN (which has no name) raises
    ** ErrGeneric instead. */
    class ErrWrongType : public KorvoErrBase {
    public:
        ErrWrongType(const char *file, int line, const char *func, std::string text = std::string());
        ErrWrongType(const char *file, int line, const char *func, Type target, Type source);
    };
    /* An untyped value was read, printed, set or converted. */
    class ErrUnknownType : public KorvoErrBase {
    public:
        ErrUnknownType(const char *file, int line, const char *func, std::string text = std::string());
    };
    /* A constant value was to be modified. */
    class ErrConstraintViolation : public KorvoErrBase {
    public:
        ErrConstraintViolation(const char *file, int line, const char *func, std::string text = std::string());
    };

    /* Untyped, not constant. */
    TypedValue();
    TypedValue(const bool &b, bool isConst = false);
    TypedValue(const Int &i, bool isConst = false);
    TypedValue(const Real &r, bool isConst = false);
    TypedValue(const std::string &s, bool isConst = false);
    /* A string; without it a literal would convert to bool. */
    TypedValue(const char *s, bool isConst = false);
    /* The zero of type t (false, 0, 0.0, ""); VAR_UNKNOWN or a code outside
    ** the table raises ErrUnknownType.  Not explicit: an enumerator given
    ** where a value is expected must not become the integer of its code. */
    TypedValue(Type t, bool isConst = false);
    /* Copies type and payload; the copy is never constant. */
    TypedValue(const TypedValue &other);
    /* The same as the copy; a string source gives up its text instead of
    ** having it copied (it keeps its type, its text is left unspecified). */
    TypedValue(TypedValue &&other) noexcept;
    ~TypedValue() = default;

    Type GetType() const;
    bool Const() const;
    /* "bool", "integer", "real", "string"; any other code raises ErrGeneric. */
    static const char *GetTypeName(Type t);
    const char *GetTypeName() const;

    /* The accessors of the conversion table: GetInt truncates a real toward
    ** zero (saturated; NaN gives 0), GetBool is value != 0 (NaN is true),
    ** GetString needs a string.  An untyped value raises ErrUnknownType. */
    bool GetBool() const;
    Int GetInt() const;
    Real GetReal() const;
    const std::string &GetString() const;

    /* Sets type and const flag only; the payload is not converted. */
    TypedValue &SetType(Type t, bool isConst = false);
    /* Sets the const flag; clearing it on a constant value needs bForce. */
    TypedValue &SetConst(bool isConst = true, bool bForce = false);
    /* Store the argument converted into the current type. */
    TypedValue &Set(const bool &b);
    TypedValue &Set(const Int &i);
    TypedValue &Set(const Real &r);
    TypedValue &Set(const std::string &s);
    TypedValue &Set(const char *s);
    /* Assignment: adopts a numeric source's type; a string target renders
    ** the source ("%e" for reals, "%ld" for bools and integers). */
    TypedValue &operator=(const TypedValue &v);
    /* The same assignment; a string source that is stored as it is gives
    ** up its text instead of having it copied (as for the move above). */
    TypedValue &operator=(TypedValue &&v);
    /* Converts v into the current type (warning line where the value may
    ** change; bStrict refuses a change with an error line and ErrGeneric:
    ** a fraction, a real outside the integer range, NaN, or a number other
    ** than 0 and 1 into a bool); the value then takes v's const flag. */
    TypedValue &Cast(const TypedValue &v, bool bStrict = false);

    /* Arithmetic: integral operands (bool or integer) give an integer,
    ** anything else a real; "+" on a string concatenates.  "/" and "%" do
    ** not test for a zero integer divisor: the caller must. */
    TypedValue operator+(const TypedValue &v) const;
    TypedValue operator-(const TypedValue &v) const;
    TypedValue operator*(const TypedValue &v) const;
    TypedValue operator/(const TypedValue &v) const;
    TypedValue operator%(const TypedValue &v) const;
    TypedValue &operator+=(const TypedValue &v);
    TypedValue &operator-=(const TypedValue &v);
    TypedValue &operator*=(const TypedValue &v);
    TypedValue &operator/=(const TypedValue &v);
    TypedValue &operator%=(const TypedValue &v);

    /* Logical operators and comparisons, on the values as reals. */
    bool operator&&(const TypedValue &v) const;
    bool operator||(const TypedValue &v) const;
    bool operator>(const TypedValue &v) const;
    bool operator>=(const TypedValue &v) const;
    bool operator==(const TypedValue &v) const;
    bool operator<=(const TypedValue &v) const;
    bool operator<(const TypedValue &v) const;
    bool operator!=(const TypedValue &v) const;
    /* An empty string, or a number equal to zero. */
    bool operator!() const;

private:
    Type type;   /* type code */
    bool bConst; /* constant: no modifier may change it */
    union {
        Int i;     /* bool (0 or 1) and integer payload */
        Real r;    /* real payload */
    } v;           /* scalar payload, by type */
    std::string s; /* string payload; empty for other types */
};

/* The queries, the copy, the moves are inline: every rule of the grammar
** returns a value, and every literal, argument and variable read is
** copied at least once.  The payload of an untyped value or of a
** string means nothing and is copied as it stands. */
inline TypedValue::Type TypedValue::GetType() const
{
    return type;
}

inline bool TypedValue::Const() const
{
    return bConst;
}

inline TypedValue::TypedValue(const TypedValue &other) : type(other.type), bConst(false), v(other.v)
{
    if (type == VAR_STRING)
        s = other.s;
}

inline TypedValue::TypedValue(TypedValue &&other) noexcept : type(other.type), bConst(false), v(other.v)
{
    if (type == VAR_STRING)
        s = std::move(other.s);
}

/* The two cases that cannot fail are taken here; every other one is the
** copy's, which raises its errors as its own. */
inline TypedValue &TypedValue::operator=(TypedValue &&val)
{
    if (!bConst && type != VAR_STRING && val.type >= VAR_BOOL && val.type <= VAR_REAL) {
        /* a number into a number or an untyped value: its type and payload */
        type = val.type;
        v = val.v;
        return *this;
    }
    if (!bConst && val.type == VAR_STRING && (type == VAR_STRING || type == VAR_UNKNOWN)) {
        /* a string stored as it is */
        type = VAR_STRING;
        s = std::move(val.s);
        return *this;
    }
    return *this = static_cast<const TypedValue &>(val);
}

/* Negation: a real stays real, a bool or integer gives the integer -i
** (wrapping); a string raises ErrWrongType with an empty detail. */
TypedValue operator-(const TypedValue &v);
/* A non-constant copy. */
TypedValue operator+(const TypedValue &v);

/* The printed form: bools and integers in decimal, reals in the default
** notation with a "." appended when there is none (3. , 1e+20.), strings
** between double quotes; an untyped value raises ErrUnknownType. */
std::ostream &operator<<(std::ostream &out, const TypedValue &v);

#endif /* KORVO_MATHP_VALUE_H */
