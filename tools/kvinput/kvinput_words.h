/*
** kvinput_words.h: what kvinput says went wrong, in words.
**
** An error of the input language carries its throw site and, in many
** places, no detail text: the site tells a developer where, but a user
** checking an input file needs to read what is wrong.  kvinput's summary
** line therefore gives the error's detail text when it has one, and
** otherwise words of kvinput's own for the error's class (and, for the
** general classes, for the function that raised it).
*/
#ifndef KVINPUT_WORDS_H
#define KVINPUT_WORDS_H

#include <exception>
#include <string>

/* The detail text of an error of the input language ("[site] (text)"),
** empty when it has none. */
std::string error_detail(const std::exception &e);

/*
** What went wrong, in words: the detail text of e, or kvinput's words for
** an error without one.  head is the packed head of the statement being
** read (empty when none was read yet); at_end tells whether the input was
** read to its end when e was raised.  Never empty.
*/
std::string error_words(const std::exception &e, const std::string &head, bool at_end);

#endif
