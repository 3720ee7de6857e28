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
** Reads strm whole, then through the high-level input parser with mp,
** carrying out the built-in statements and writing every other statement
** on std::cout as kvinput lists it; path names the input in the line data
** ("(stdin)" for standard input).  The first error is reported on
** std::cerr ("kvinput: error at line <line data>: <what is wrong>") and
** gives FAILED; the parser's own errors never leave this function.  An
** input that the parser would read short of its end, or otherwise than it
** looks, is an error too: a NUL byte, a line ended by a carriage return
** alone (both refused before any statement is read), a block comment left
** open, a byte 0xFF taken for the end, a statement cut off by the end.
*/
Outcome read_input(MathParser &mp, std::istream &strm, const std::string &path);

#endif
