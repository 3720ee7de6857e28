/*
** test_highparser_support.h: what the tests of the high-level parser and
** of the built-in statements share.
*/
#ifndef TEST_HIGHPARSER_SUPPORT_H
#define TEST_HIGHPARSER_SUPPORT_H

#include "parser.h"

#include <string>

/* The class of the exception in flight, as "!Name". */
inline std::string thrown()
{
    /* Handlers are tried from top to bottom and the first that fits wins, so a class derived from
       another listed one has to stand above it, or its base's name is returned instead. An
       exception that fits none of them leaves this function and goes on to the caller. */
    try {
        /* Rethrows the exception being handled, so call this only from inside a catch block; with
           none in flight the program ends in std::terminate. */
        throw;
    } catch (HighParser::ErrColonExpected &) {
        return "!ErrColonExpected";
    } catch (HighParser::ErrSemicolonExpected &) {
        return "!ErrSemicolonExpected";
    } catch (HighParser::ErrKeyWordExpected &) {
        return "!ErrKeyWordExpected";
    } catch (HighParser::ErrMissingSeparator &) {
        return "!ErrMissingSeparator";
    } catch (HighParser::ErrIntegerExpected &) {
        return "!ErrIntegerExpected";
    } catch (HighParser::ErrStringExpected &) {
        return "!ErrStringExpected";
    } catch (HighParser::ErrIllegalDelimiter &) {
        return "!ErrIllegalDelimiter";
    } catch (HighParser::ErrInvalidCallToGetDescription &) {
        return "!ErrInvalidCallToGetDescription";
    } catch (HighParser::ErrValueOutOfRange<TypedValue> &) {
        /* Each instantiation of the template is a class of its own, hence one handler for each
           value type. */
        return "!ErrValueOutOfRange<TypedValue>";
    } catch (HighParser::ErrValueOutOfRange<double> &) {
        return "!ErrValueOutOfRange<double>";
    } catch (HighParser::ErrValueOutOfRange<int> &) {
        return "!ErrValueOutOfRange<int>";
    } catch (TypedValue::ErrWrongType &) {
        return "!TypedValue::ErrWrongType";
    } catch (TypedValue::ErrUnknownType &) {
        return "!TypedValue::ErrUnknownType";
    } catch (MathParser::ErrGeneric &) {
        return "!MathParser::ErrGeneric";
    } catch (ErrGeneric &) {
        return "!ErrGeneric";
    } catch (NoErr &) {
        return "!NoErr";
    } catch (EndOfFile &) {
        return "!EndOfFile";
    }
}

#endif
