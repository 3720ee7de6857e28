/*
** test_eval_support.h: what the evaluator's tests share.
**
** outcome() evaluates a text statement by statement on the shared parser
** and writes what came of it in one line that a table can hold: each
** printed value followed by "|", and, when an error ends the text, its kind
** and detail text, «!error(divide by zero in mult())».  Console output of
** the library is captured (and returned through err when asked for).
*/
#ifndef KORVO_TEST_EVAL_SUPPORT_H
#define KORVO_TEST_EVAL_SUPPORT_H

#include "il_support.h"

#include "except.h"
#include "mathp.h"
#include "table.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace evaltest {

/* The detail text of an error's message ("" when it has none). */
inline std::string detail(const std::exception &e)
{
    std::string what = e.what();
    size_t p = what.find("] (");
    return p == std::string::npos ? "" : what.substr(p + 3, what.size() - p - 4);
}

/* The values of text, each followed by "|", then "!kind(detail)" if an error
** ended it; err receives what went to std::cerr, out what went to std::cout. */
inline std::string outcome(const std::string &text, std::string *err = nullptr, std::string *out = nullptr)
{
    std::ostringstream values;
    std::string end;
    {
        il::Capture cap;
        il::Text t(text);
        try {
            il::parser().GetForever(t.in(), values, "|");
        } catch (MathParser::ErrGeneric &e) {
            end = "!error(" + detail(e) + ")";
        } catch (TypedValue::ErrWrongType &e) {
            end = "!wrongtype(" + detail(e) + ")";
        } catch (TypedValue::ErrUnknownType &) {
            end = "!unknowntype";
        } catch (TypedValue::ErrConstraintViolation &) {
            end = "!const";
        } catch (Table::ErrNameAlreadyDefined &e) {
            end = "!defined(" + detail(e) + ")";
        } catch (NoErr &) {
            end = "!noerr";
        } catch (ErrGeneric &e) {
            end = "!generic(" + detail(e) + ")";
        }
        if (err != nullptr)
            *err = cap.err();
        if (out != nullptr)
            *out = cap.out();
    }
    return values.str() + end;
}

/* One row of a table: a text and what comes of it. */
struct Case {
    const char *text;   /* the input */
    const char *expect; /* outcome() of it */
};

/* Checks every row of a table of n cases. */
inline void expect_cases(const Case *cases, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        EXPECT_EQ(outcome(cases[i].text), cases[i].expect) << "text: " << cases[i].text;
}

} // namespace evaltest

#endif /* KORVO_TEST_EVAL_SUPPORT_H */
