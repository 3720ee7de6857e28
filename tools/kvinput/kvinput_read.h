/*
** kvinput_read.h: kvinput's reading of one input, a module of its own so
** that the fuzz target of the input parser (and its replay in the test
** suite) reads exactly as kvinput does, in process.
*/
#ifndef KVINPUT_READ_H
#define KVINPUT_READ_H

#include <iosfwd>
#include <string>

class MathParser;

/* How the reading of one input ended: at its end, at an exit statement or
** stop(cond, 0), or at the first error. */
enum Outcome { NEXT_FILE, STOP, FAILED };

/*
** Reads strm through the high-level input parser with mp, carrying out the
** built-in statements and writing every other statement on std::cout as
** kvinput lists it; path names the input in the line data ("(stdin)" for
** standard input).  The first error is reported on std::cerr ("kvinput:
** error at line <line data>: <message>") and gives FAILED; the parser's
** own errors never leave this function.
*/
Outcome read_input(MathParser &mp, std::istream &strm, const std::string &path);

#endif
