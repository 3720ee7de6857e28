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

class InputStream {
public:
    explicit InputStream(std::istream &in);
    InputStream(const InputStream &) = delete;  /* refers to one stream and its position */
    InputStream &operator=(const InputStream &) = delete;
    ~InputStream();

    /* The next character; a newline adds one to the line number.  At the
    ** end of the input: char(EOF) (all bits set) and eof() becomes true. */
    char get();
    /* Gives ch back: the next get() returns it.  Putting back a newline takes
    ** one from the line number.  Up to 511 characters in a row may be put
    ** back.  Putting a character back clears the end-of-input state. */
    InputStream &putback(char ch);
    /* Whether the input has ended (and nothing was put back since). */
    bool eof() const;
    /* The current line, 1 at the start. */
    int GetLineNumber() const;
    /* The underlying stream. */
    std::istream &GetStream();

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
    std::istream &iStrm;        /* the stream read; not owned */
    int iLineNumber;            /* current line */
};

#endif /* KORVO_INPUT_H */
