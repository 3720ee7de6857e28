/*
** input.h: InputStream, the line-counting character input of the input
** language.
**
** Input files are read one character at a time by the remark skipper, the
** statement tokenizer, the expression lexer and the plug-in reader, all
** through one InputStream over a standard input stream.  It counts lines
** (a newline read adds one, a newline put back takes one away) and lets its
** readers put back a whole word of up to 511 characters, whatever the
** stream's own put-back allows.  Solver input files run to hundreds of
** thousands of lines, so get() reads the stream's buffer directly: no
** sentry, no virtual call and no locale look-up per character while the
** buffer holds characters.
**
** The stream is not owned and must outlive the InputStream.  No operation
** throws; the end of the input is a state (eof()) that readers test after
** every get().
*/
#ifndef KORVO_INPUT_H
#define KORVO_INPUT_H

#include <istream>
#include <streambuf>
#include <string>

class InputStream {
public:
    explicit InputStream(std::istream &in);
    InputStream(const InputStream &) = delete; /* refers to one stream and its position */
    InputStream &operator=(const InputStream &) = delete;
    ~InputStream();

    /* The next character; a newline adds one to the line number.  At the
    ** end of the input: char(EOF) (all bits set), eof() becomes true and the
    ** stream's eofbit is set; further calls give the end again without
    ** reading the stream, until a character is put back or the stream's
    ** state is cleared.  The stream's fail and bad bits are not consulted:
    ** reading goes on after a failed extraction. */
    char get();
    /* Gives ch back: the next get() returns it.  Putting back a newline takes
    ** one from the line number.  Any number of characters in a row may be
    ** put back (the put-back buffer grows as needed).  Putting a character
    ** back clears the end-of-input state, except that giving back the
    ** char(EOF) that get() returned at the end keeps it: "put back what you
    ** read" then leaves the input at its end. */
    InputStream &putback(char ch);
    /* Whether the input has ended (and nothing was put back since). */
    bool eof() const;
    /* The current line, 1 at the start. */
    int GetLineNumber() const;
    /* The underlying stream. */
    std::istream &GetStream();
    /* The line at which the block comment opens inside which the scanners
    ** last met the end of the input, 0 when they met none.  The readers
    ** take that end for the end of the input as they take any other; the
    ** note lets a checker tell the user that a comment swallowed the rest
    ** of the file. */
    int GetOpenCommentLine() const;
    /* Notes such a comment (the scanners call it at the end of the input). */
    void NoteOpenComment(int line);

    /* The stream's own extractions; the newlines they skip are not counted.
    ** Characters put back are read first. */
    InputStream &operator>>(int &x);
    InputStream &operator>>(long &x);
    InputStream &operator>>(short &x);
    InputStream &operator>>(unsigned int &x);
    InputStream &operator>>(unsigned long &x);
    InputStream &operator>>(unsigned short &x);
    InputStream &operator>>(char &x);
    InputStream &operator>>(float &x);
    InputStream &operator>>(double &x);

private:
    /* Extraction of x: straight from the stream when nothing is put back,
    ** else through a buffer that reads the put-back characters first. */
    template <class T>
    InputStream &extract(T &x);

    /* putback() at the end of the input or while the stream's eofbit is
    ** set: the rare case, out of line. */
    InputStream &putback_at_end(char ch);

    std::istream &iStrm; /* the stream read; not owned */
    int iLineNumber;     /* current line */
    bool bEof;           /* the last get() met the end of the input */
    /* The characters put back are sPutBack[0 .. nPutBack), the next one
    ** last.  The string only grows (its size is the most ever put back at
    ** once), so that taking a character back is an index step: the scanners
    ** put back the character after every number and name, and a string's
    ** own pop_back is a library call, a vector's first push_back an
    ** allocation. */
    std::string sPutBack;
    size_t nPutBack;  /* characters put back now */
    int iOpenComment; /* line of the comment the input ended in, or 0 */
};

/* Inline: the scanners call it for every character of the input.  sbumpc()
** takes the character from the stream buffer's get area without a virtual
** call while the area holds characters. */
inline char InputStream::get()
{
    int c;
    if (nPutBack != 0) {
        c = static_cast<unsigned char>(sPutBack[--nPutBack]);
    } else {
        /* The end stays the end, as for the stream's own reads, until the
        ** stream's state is cleared: a terminal is not asked again. */
        std::streambuf *sb = iStrm.rdbuf();
        c = sb == nullptr || (bEof && iStrm.eof()) ? std::char_traits<char>::eof() : sb->sbumpc();
        if (c == std::char_traits<char>::eof()) {
            bEof = true;
            iStrm.setstate(std::ios_base::eofbit);
            return static_cast<char>(c);
        }
    }
    bEof = false;
    if (c == '\n')
        ++iLineNumber;
    return static_cast<char>(c);
}

inline InputStream &InputStream::putback(char ch)
{
    if (bEof || (iStrm.rdstate() & std::ios_base::eofbit))
        return putback_at_end(ch);
    if (ch == '\n')
        --iLineNumber;
    if (nPutBack < sPutBack.size())
        sPutBack[nPutBack] = ch;
    else
        sPutBack.push_back(ch);
    ++nPutBack;
    return *this;
}

inline bool InputStream::eof() const
{
    return bEof;
}

#endif /* KORVO_INPUT_H */
