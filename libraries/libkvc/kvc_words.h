/*
** kvc_words.h: a negotiation request in words, for the bindings that name
** what the solver refused (the Python package, the Fortran module); not
** installed.
**
** The bindings link the static library, so its one wording serves both:
** their refusal lines are then the same text word for word, which their
** tests compare.
*/
#ifndef KVC_WORDS_H
#define KVC_WORDS_H

#include <string>

/* What a request of the flag word flags and count nodes or modes asks for,
** in words: "8 nodes, reference node, orientation matrix, labels,
** accelerations (flag word 0x221e)".  The reference node's orientation is
** named where it is not the nodes' one (always for a modal request); a
** code outside the known ones reads "no orientation".  Never fails. */
std::string kvc_request_words(unsigned flags, unsigned long count);

#endif
