/*
** except.h: the error classes of the input language.
**
** Every failure inside the expression language and the input parser is an
** exception of one family rooted in KorvoErrBase.  An error carries one
** message, composed when it is built from the throw site (source file
** without its directory, line, the function's full signature as the
** compiler spells it) and an optional detail text; a caller that catches any
** member of the family reports it by printing what().  Nothing else is kept:
** the family is copyable and thrown by value.
**
** Error model of the whole library: operations report failures by throwing,
** never by return codes.  A diagnostic line usually goes to the console
** before the throw, subject to the verbosity switches of verbosity.h; the
** throw itself never is.  Errors that belong to one class are nested in that
** class (TypedValue::ErrWrongType, Table::ErrNameAlreadyDefined,
** MathParser::ErrGeneric, HighParser::ErrMissingSeparator, ...).
**
** Every throw site passes its location with KORVO_EXCEPT_ARGS(text):
**
**     throw ErrGeneric(KORVO_EXCEPT_ARGS());
**     throw ErrGeneric(KORVO_EXCEPT_ARGS("sprintf: output too long"));
*/
#ifndef KORVO_EXCEPT_H
#define KORVO_EXCEPT_H

#include <exception>
#include <string>

/* The part of a source path after its last directory separator; evaluated
** by the compiler for a literal path. */
constexpr const char *korvo_source_name(const char *path)
{
    const char *name = path;
    for (const char *p = path; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\')
            name = p + 1;
    }
    return name;
}

#if defined(_MSC_VER)
#define KORVO_FUNC_SIGNATURE __FUNCSIG__
#else
#define KORVO_FUNC_SIGNATURE __PRETTY_FUNCTION__
#endif

/* The throw site's file (without directory), line and function signature. */
#define KORVO_EXCEPT_SITE korvo_source_name(__FILE__), __LINE__, KORVO_FUNC_SIGNATURE
/* The four throw-site arguments: the site and an optional detail text (a
** string or anything a std::string is made from; empty when omitted). */
#define KORVO_EXCEPT_ARGS(...) KORVO_EXCEPT_SITE, std::string(__VA_ARGS__)

/*
** The root of the family.  Message: "[" file ":" line ",func=" func "]",
** then " (" text ")" when text is not empty.
*/
class KorvoErrBase : public std::exception {
public:
    KorvoErrBase(const char *file, int line, const char *func, std::string text = std::string());
    ~KorvoErrBase() noexcept override;
    /* The message; valid while the object lives and until Set. */
    const char *what() const noexcept override;
    /* Replaces the message. */
    void Set(const std::string &msg);

private:
    std::string msg; /* the composed message */
};

/* Any failure without a class of its own. */
class ErrGeneric : public KorvoErrBase {
public:
    ErrGeneric(const char *file, int line, const char *func, std::string text = std::string());
};

/* An orderly end requested by the input (the exit statement, stop(1, 0)). */
class NoErr : public KorvoErrBase {
public:
    NoErr(const char *file, int line, const char *func, std::string text = std::string());
};

/* The input ended where more input was required. */
class EndOfFile : public KorvoErrBase {
public:
    EndOfFile(const char *file, int line, const char *func, std::string text = std::string());
};

/* A value outside its permitted range (for users of the library). */
class ErrOutOfRange : public KorvoErrBase {
public:
    ErrOutOfRange(const char *file, int line, const char *func, std::string text = std::string());
};

/*
** An index outside its permitted range (for users of the library).  Message:
** the root's, then ": " name "index=" index " out of range (" low ":" high ")".
** The name is written as given (no separator of its own before "index=").
*/
class ErrIndexOutOfRange : public ErrOutOfRange {
public:
    ErrIndexOutOfRange(const char *idx_name, int idx, int imin, int imax, const char *file, int line, const char *func,
                       std::string text = std::string());
    ErrIndexOutOfRange(int idx, int imin, int imax, const char *file, int line, const char *func,
                       std::string text = std::string());

private:
    /* Composes the message and stores it with Set. */
    void WriteMsg(const char *idx_name, int idx, int imin, int imax, const char *file, int line, const char *func,
                  const std::string &text);
};

#endif /* KORVO_EXCEPT_H */
