/*
** test_value_support.h: the typed-value and symbol-table tests' way of
** writing an outcome as one short text, so that a table row states it:
**
**     "integer 2", "const real 2.5", "bool 1", "string \"a5\"", "unknown"
**     "ErrWrongType(cannot cast \"string\" into \"bool\")", "ErrUnknownType"
**
** A real is written with the fewest digits that give it back exactly; an
** error by its class and, when it has one, its detail text in parentheses.
*/
#ifndef KORVO_TEST_VALUE_SUPPORT_H
#define KORVO_TEST_VALUE_SUPPORT_H

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "except.h"
#include "mathp_value.h"
#include "table.h"

namespace tv {

inline std::string text(bool b)
{
    return b ? "true" : "false";
}

inline std::string text(Int i)
{
    return std::to_string(i);
}

inline std::string text(Real r)
{
    if (std::isnan(r))
        return "nan"; /* whatever its sign bit */
    char buf[64];
    for (int prec = 1; prec <= 17; ++prec) {
        std::snprintf(buf, sizeof buf, "%.*g", prec, r);
        if (std::strtod(buf, nullptr) == r)
            break;
    }
    return buf;
}

inline std::string text(const std::string &s)
{
    return "\"" + s + "\"";
}

/* Type (with "const " before it when constant) and payload. */
inline std::string text(const TypedValue &v)
{
    std::string c = v.Const() ? "const " : "";
    switch (v.GetType()) {
    case TypedValue::VAR_BOOL:
        return c + "bool " + std::to_string(v.GetInt());
    case TypedValue::VAR_INT:
        return c + "integer " + std::to_string(v.GetInt());
    case TypedValue::VAR_REAL:
        return c + "real " + text(v.GetReal());
    case TypedValue::VAR_STRING:
        return c + "string " + text(v.GetString());
    default:
        return c + "unknown";
    }
}

/* The detail text of an error (what follows the site in its message), in
** parentheses, or nothing. */
inline std::string detail(const KorvoErrBase &e)
{
    std::string m = e.what();
    std::string::size_type at = m.find("] (");
    if (at == std::string::npos)
        return "";
    return m.substr(at + 2);
}

/* What f() gives, or the error it throws. */
template <class F>
std::string outcome(F &&f)
{
    try {
        return text(f());
    } catch (const TypedValue::ErrWrongType &e) {
        return "ErrWrongType" + detail(e);
    } catch (const TypedValue::ErrUnknownType &e) {
        return "ErrUnknownType" + detail(e);
    } catch (const TypedValue::ErrConstraintViolation &e) {
        return "ErrConstraintViolation" + detail(e);
    } catch (const Table::ErrNameAlreadyDefined &e) {
        return "ErrNameAlreadyDefined" + detail(e);
    } catch (const ErrGeneric &e) {
        return "ErrGeneric" + detail(e);
    } catch (const KorvoErrBase &e) {
        return std::string("unexpected error ") + e.what();
    }
}

/* A copy of v that keeps its const flag (the copy constructor clears it). */
inline TypedValue same(const TypedValue &v)
{
    TypedValue copy(v);
    copy.SetConst(v.Const());
    return copy;
}

const Int IMIN = std::numeric_limits<Int>::min();
const Int IMAX = std::numeric_limits<Int>::max();
const Real INF = std::numeric_limits<Real>::infinity();
const Real NaN = std::numeric_limits<Real>::quiet_NaN();
const std::string U = "ErrUnknownType";          /* outcome of reading an untyped value */
const std::string CV = "ErrConstraintViolation"; /* outcome of changing a constant */

/* The outcome of a wrong-type error naming both types. */
inline std::string wrong(const char *source, const char *target)
{
    return std::string("ErrWrongType(cannot cast \"") + source + "\" into \"" + target + "\")";
}

} // namespace tv

#endif /* KORVO_TEST_VALUE_SUPPORT_H */
