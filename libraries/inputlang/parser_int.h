/*
** parser_int.h: what the parser's own files share and users never see.
*/
#ifndef KORVO_PARSER_INT_H
#define KORVO_PARSER_INT_H

class HighParser;

/* The stack of active parsers: every HighParser pushes itself in its
** constructor and pops the top in its destructor. */
void korvo_parser_push(HighParser *hp);
void korvo_parser_pop();

#endif /* KORVO_PARSER_INT_H */
