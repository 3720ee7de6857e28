/*
** input.cpp: InputStream, the line-counting character input of the input
** language.
**
** The readers above this stream put back freely: the lexer one character
** after every number and name, the statement parser a whole word of up to
** 511 characters when a keyword test fails.  A standard stream buffer
** promises a single put-back at most (an unbuffered one none, and a file
** buffer's second put-back across a refill can lose a character), so the
** characters given back live in a buffer of our own in front of the stream
** buffer and are never handed to it.  get() reads that buffer first; the
** extraction operators read the stream itself while the buffer is empty,
** and otherwise a chain of the two, so they see exactly what get() would.
*/
#include "input.h"
#include "input_int.h"

#include <iterator>

/* The classes of every byte in the "C" locale. */
#define S KORVO_CC_SPACE
#define D KORVO_CC_DIGIT
#define A KORVO_CC_ALPHA
const unsigned char korvo_char_class[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, S, S, S, S, S, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, S, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, D, D, D, D, D, D, D, D, D, D, 0, 0, 0, 0, 0, 0, 0, A, A, A, A, A, A, A, A, A,
    A, A, A, A, A, A, A, A, A, A, A, A, A, A, A, A, A, 0, 0, 0, 0, 0, 0, A, A, A, A, A, A, A, A, A, A, A, A, A, A,
    A, A, A, A, A, A, A, A, A, A, A, A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
#undef S
#undef D
#undef A

namespace {

/* A read-only stream buffer that delivers a copy of the put-back characters
** and then the characters of the underlying buffer, which it reads in place
** (sgetc to look, sbumpc to take), so nothing is consumed from the stream
** that the extraction does not use. */
class ChainBuf : public std::streambuf {
public:
    /* pending: the put-back characters, the first n of it, the next one
    ** last; src: the stream's buffer, or null.  src must outlive the
    ** object. */
    ChainBuf(const std::string &pending, size_t n, std::streambuf *src)
        : text(std::make_reverse_iterator(pending.begin() + n), pending.rend()), next(src)
    {
        setg(&text[0], &text[0], &text[0] + text.size());
    }
    /* The put-back characters not taken by the extraction, the next one last. */
    std::string Left() const
    {
        return std::string(std::make_reverse_iterator(egptr()), std::make_reverse_iterator(gptr()));
    }

protected:
    int_type underflow() override { return next != nullptr ? next->sgetc() : traits_type::eof(); }
    int_type uflow() override { return next != nullptr ? next->sbumpc() : traits_type::eof(); }

private:
    std::string text;     /* the put-back characters in reading order */
    std::streambuf *next; /* the stream's buffer; not owned */
};

} // namespace

InputStream::InputStream(std::istream &in) : iStrm(in), iLineNumber(1), bEof(false), nPutBack(0), iOpenComment(0) {}

InputStream::~InputStream() = default;

InputStream &InputStream::putback_at_end(char ch)
{
    if (bEof && ch == static_cast<char>(std::char_traits<char>::eof()))
        return *this;
    bEof = false;
    if (iStrm.rdstate() & std::ios_base::eofbit)
        iStrm.clear(iStrm.rdstate() & ~std::ios_base::eofbit);
    if (ch == '\n')
        --iLineNumber;
    sPutBack.resize(nPutBack);
    sPutBack.push_back(ch);
    ++nPutBack;
    return *this;
}

int InputStream::GetLineNumber() const
{
    return iLineNumber;
}

std::istream &InputStream::GetStream()
{
    return iStrm;
}

int InputStream::GetOpenCommentLine() const
{
    return iOpenComment;
}

void InputStream::NoteOpenComment(int line)
{
    iOpenComment = line;
}

template <class T>
InputStream &InputStream::extract(T &x)
{
    if (nPutBack == 0) {
        iStrm >> x;
    } else if (!iStrm) {
        iStrm.setstate(std::ios_base::failbit); /* as the stream's own sentry would */
    } else {
        ChainBuf chain(sPutBack, nPutBack, iStrm.rdbuf());
        std::istream tmp(&chain);
        tmp.flags(iStrm.flags());
        tmp.imbue(iStrm.getloc());
        tmp >> x;
        sPutBack = chain.Left();
        nPutBack = sPutBack.size();
        iStrm.setstate(tmp.rdstate() & (std::ios_base::failbit | std::ios_base::eofbit));
    }
    bEof = nPutBack == 0 && iStrm.eof();
    return *this;
}

// clang-format off
InputStream &InputStream::operator>>(int &x) { return extract(x); }
InputStream &InputStream::operator>>(long &x) { return extract(x); }
InputStream &InputStream::operator>>(short &x) { return extract(x); }
InputStream &InputStream::operator>>(unsigned int &x) { return extract(x); }
InputStream &InputStream::operator>>(unsigned long &x) { return extract(x); }
InputStream &InputStream::operator>>(unsigned short &x) { return extract(x); }
InputStream &InputStream::operator>>(char &x) { return extract(x); }
InputStream &InputStream::operator>>(float &x) { return extract(x); }
InputStream &InputStream::operator>>(double &x) { return extract(x); }
// clang-format on

bool skip_line_comment(InputStream &in)
{
    for (;;) {
        char c = in.get();
        if (in.eof())
            return false;
        if (c == '\n')
            return true;
        if (c == '\\') {
            c = in.get();
            if (in.eof())
                return false;
            if (c == '\r') {
                in.get();
                if (in.eof())
                    return false;
            }
        }
    }
}
