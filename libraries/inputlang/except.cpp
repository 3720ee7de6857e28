/*
** except.cpp: the error classes of the input language.
**
** The message is composed once, when the error is built, so that what()
** needs nothing but the object and a copy of the error carries the whole
** report.
*/
#include "except.h"

#include <utility>

// Builds the text that every error class here reports: one helper joins the throw site and
// optional detail, and the root constructor stores the result. Most subclasses only forward their
// arguments to that constructor; the index error composes a longer message and overwrites the
// stored one.
static std::string site_message(const char *file, int line, const char *func, const std::string &text)
{
    std::string msg = "[";
    msg += file;
    msg += ':';
    msg += std::to_string(line);
    msg += ",func=";
    msg += func;
    msg += ']';
    // Empty text leaves no "()" behind, so the message ends at the bracket.
    if (!text.empty()) {
        msg += " (";
        msg += text;
        msg += ')';
    }
    return msg;
}

KorvoErrBase::KorvoErrBase(const char *file, int line, const char *func, std::string text)
    : msg(site_message(file, line, func, text))
{}

KorvoErrBase::~KorvoErrBase() noexcept = default;

const char *KorvoErrBase::what() const noexcept
{
    return msg.c_str();
}

// Replaces the whole message, site prefix included, so a caller that wants the prefix must put it
// in m.
void KorvoErrBase::Set(const std::string &m)
{
    msg = m;
}

ErrGeneric::ErrGeneric(const char *file, int line, const char *func, std::string text)
    : KorvoErrBase(file, line, func, std::move(text))
{}

NoErr::NoErr(const char *file, int line, const char *func, std::string text)
    : KorvoErrBase(file, line, func, std::move(text))
{}

EndOfFile::EndOfFile(const char *file, int line, const char *func, std::string text)
    : KorvoErrBase(file, line, func, std::move(text))
{}

ErrOutOfRange::ErrOutOfRange(const char *file, int line, const char *func, std::string text)
    : KorvoErrBase(file, line, func, std::move(text))
{}

ErrIndexOutOfRange::ErrIndexOutOfRange(const char *idx_name, int idx, int imin, int imax, const char *file, int line,
                                       const char *func, std::string text)
    : ErrOutOfRange(file, line, func, text)
{
    WriteMsg(idx_name, idx, imin, imax, file, line, func, text);
}

ErrIndexOutOfRange::ErrIndexOutOfRange(int idx, int imin, int imax, const char *file, int line, const char *func,
                                       std::string text)
    : ErrOutOfRange(file, line, func, text)
{
    WriteMsg("", idx, imin, imax, file, line, func, text);
}

void ErrIndexOutOfRange::WriteMsg(const char *idx_name, int idx, int imin, int imax, const char *file, int line,
                                  const char *func, const std::string &text)
{
    std::string m = site_message(file, line, func, text);
    m += ": ";
    m += idx_name != nullptr ? idx_name : "";
    m += "index=" + std::to_string(idx) + " out of range (" + std::to_string(imin) + ":" + std::to_string(imax) + ")";
    Set(m);
}
