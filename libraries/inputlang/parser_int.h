/*
** parser_int.h: what the parser's own files share and users never see.
*/
#ifndef KORVO_PARSER_INT_H
#define KORVO_PARSER_INT_H

#include <cctype>
#ifdef _WIN32
#include <string.h>
#else
#include <strings.h>
#endif

class HighParser;
class InputStream;

/* The remark skipper (parser_low.cpp): skips white space and comments; 0
** with the first significant character in c (consumed), -1 at the end of
** the input.  The high-level parser uses it before words and strings. */
int skip_remarks(HighParser &hp, InputStream &in, char &c);

/* The stack of active parsers: every HighParser pushes itself in its
** constructor and pops the top in its destructor. */
void korvo_parser_push(HighParser *hp);
void korvo_parser_pop();

/* The platform's case-insensitive comparison of two C strings (heads and
** keywords are matched with it). */
#ifdef _WIN32
inline int korvo_strcasecmp(const char *a, const char *b)
{
    return _stricmp(a, b);
}
#else
inline int korvo_strcasecmp(const char *a, const char *b)
{
    return strcasecmp(a, b);
}
#endif

/* c folded as the flags LOWER (0x4, wins) and UPPER (0x8) of the string
** getters and the word reader say. */
inline char korvo_fold_case(char c, unsigned flags)
{
    if (flags & 0x4U)
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (flags & 0x8U)
        return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return c;
}

#endif /* KORVO_PARSER_INT_H */
