/*
** il_support.h: what the input-language tests share.
**
** The library allows one MathParser per process, ever.  The tests of a
** binary therefore share one parser over one standard symbol table, built
** on first use; a test that needs pristine parser state restores what it
** changes (or runs in a child process with EXPECT_EXIT).  Texts are read
** through Text, which owns the stream an InputStream needs; Capture takes
** what the library writes to std::cout and std::cerr while it lives.
*/
#ifndef KORVO_IL_SUPPORT_H
#define KORVO_IL_SUPPORT_H

#include <sstream>
#include <streambuf>
#include <string>

#include "input.h"
#include "mathp.h"
#include "table.h"

/* The tests' view of the evaluator's lexical state. */
struct MathParserTestAccess {
    /* Makes in the current stream (null for none), empties the push-back
    ** stack and forgets the last token, as a fresh parser would. */
    static void Reset(MathParser &mp, InputStream *in);
    static InputStream *Stream(const MathParser &mp);
    static const std::string &NameText(const MathParser &mp);
    static void SetNameText(MathParser &mp, const std::string &s);
    static const TypedValue &TokenValue(const MathParser &mp);
    static MathParser::Token CurrToken(const MathParser &mp);
};

namespace il {

/* The standard table of the test process and the one parser over it. */
Table &table();
MathParser &parser();

/* A text to read, with its stream. */
class Text {
public:
    explicit Text(const std::string &text);
    Text(const Text &) = delete;
    Text &operator=(const Text &) = delete;
    InputStream &in();
    /* What is left unread, put-back characters included. */
    std::string rest();

private:
    std::istringstream strm; /* the text */
    InputStream input;       /* over strm */
};

/* Collects std::cout and std::cerr while it lives (and sets fSilent and
** fPedantic back to what they were when it ends). */
class Capture {
public:
    Capture();
    Capture(const Capture &) = delete;
    Capture &operator=(const Capture &) = delete;
    ~Capture();
    std::string out() const;
    std::string err() const;

private:
    std::ostringstream outText; /* what went to std::cout */
    std::ostringstream errText; /* what went to std::cerr */
    std::streambuf *oldOut;     /* std::cout's buffer before */
    std::streambuf *oldErr;     /* std::cerr's buffer before */
    int oldSilent;              /* fSilent before */
    int oldPedantic;            /* fPedantic before */
};

/* The value of text evaluated statement by statement with GetForever on the
** shared parser, each printed value followed by sep. */
std::string forever(const std::string &text, const char *sep = "\n");

} // namespace il

#endif /* KORVO_IL_SUPPORT_H */
