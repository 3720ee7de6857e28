/*
** input_int.h: what the scanners of the input language share and users
** never see: the two comment forms, skipped alike by the statement
** tokenizer's remark skipper and by the expression lexer.  A line comment
** runs from "#" to the end of its line, and a backslash at that end carries
** it onto the next line.  A block comment runs from slash-star to the next
** star-slash; comments do not nest, and a run of stars before the closing
** slash closes it as well.
*/
#ifndef KORVO_INPUT_INT_H
#define KORVO_INPUT_INT_H

#include "input.h"

/* Character classes of the "C" locale, whatever locale the embedding
** program sets: input files mean the same everywhere, and the scanners
** classify every character without a call into the C library.  Bytes above
** 127 belong to no class. */
enum {
    KORVO_CC_SPACE = 1, /* blank, tab, newline, vertical tab, form feed, carriage return */
    KORVO_CC_DIGIT = 2, /* 0-9 */
    KORVO_CC_ALPHA = 4  /* A-Z, a-z */
};
extern const unsigned char korvo_char_class[256];
inline bool korvo_isspace(char c)
{
    return korvo_char_class[static_cast<unsigned char>(c)] & KORVO_CC_SPACE;
}
inline bool korvo_isdigit(char c)
{
    return korvo_char_class[static_cast<unsigned char>(c)] & KORVO_CC_DIGIT;
}
inline bool korvo_isalpha(char c)
{
    return korvo_char_class[static_cast<unsigned char>(c)] & KORVO_CC_ALPHA;
}
inline bool korvo_isalnum(char c)
{
    return korvo_char_class[static_cast<unsigned char>(c)] & (KORVO_CC_ALPHA | KORVO_CC_DIGIT);
}

/* Discards a line comment after its "#", up to and including the newline
** that ends it.  A backslash takes the next character into the comment
** unexamined, and after a carriage return the one after it too, so a
** backslash at the end of a line continues the comment in LF and in CR LF
** files alike.  true at the newline, false when the input ends inside. */
bool skip_line_comment(InputStream &in);

/* Discards a block comment after its opening slash and star, up to and
** including the star and slash that close it.  Each inner slash and star
** calls warn() once (the input position is that of the star); its star may
** serve as the star of the closing pair, so an inner slash, star, slash
** closes the comment.  true at the closing, false when the input ends
** inside (noted in the stream with the line at which the comment opens). */
template <class Warn>
bool skip_block_comment(InputStream &in, Warn warn)
{
    int open = in.GetLineNumber();
    bool star = false;  /* the last character was a star */
    bool slash = false; /* the last character was a slash */
    for (;;) {
        char c = in.get();
        if (in.eof()) {
            in.NoteOpenComment(open);
            return false;
        }
        if (c == '/' && star)
            return true;
        if (c == '*' && slash)
            warn();
        star = c == '*';
        slash = c == '/';
    }
}

#endif /* KORVO_INPUT_INT_H */
