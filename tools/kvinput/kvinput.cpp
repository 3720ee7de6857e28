/*
** kvinput.cpp: kvinput, the checker of the solver's input files.
**
**     kvinput FILE...
**
** Reads each file in turn ("-" is standard input) through the high-level
** input parser with one evaluator and one symbol table for the whole run,
** so a variable that one file declares is known in the next.  The
** statements the library understands (remark, print symbol table, set,
** setenv, exit) are carried out by the library; every other statement is
** listed on standard output, one line each, in the form it was read:
**
**     head;
**     head: arg, arg, ...;
**
** The head is packed as programs match it (blanks removed, case kept).
** kvinput cannot know which arguments a program reads as keywords, so an
** argument that is a single word naming no variable is listed as that word
** (packed); every other argument is evaluated as an expression and listed
** in the value's printed form (an empty argument as nothing).  A
** statement's line is written once the whole statement has been read.
**
** The first error ends the run with status 1 after the library's own
** diagnostic and the line "kvinput: error at line <line data>: <what is
** wrong>" on standard error, and so does a listing that cannot be written;
** the end of the last file, or an exit statement, ends it with status 0.
** Files are read as bytes (on Windows too, where a text-mode stream would
** end at a Ctrl-Z and drop carriage returns).  The reading of one input is
** kvinput_read's.
*/
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#endif

#include "kvstdio.h"
#include "kvinput_read.h"
#include "parser.h"

static const char usage_text[] = "usage: kvinput FILE...\n"
                                 "\treads solver input files (\"-\": standard input) in order and lists\n"
                                 "\tevery statement with its arguments evaluated; remark, print symbol\n"
                                 "\ttable, set, setenv and exit are carried out instead; the first error\n"
                                 "\tends the run with status 1\n";

/* Flushes the listing; false, after a message, when it could not be
** written whole (a full disk, a closed pipe): a listing cut short must not
** pass for a file read whole. */
static bool listing_written()
{
    errno = 0;
    std::cout.flush();
    if (std::cout)
        return true;
    int err = errno;
    std::cerr << "kvinput: cannot write the listing: " << (err != 0 ? std::strerror(err) : "write error") << std::endl;
    return false;
}

int main(int argc, char **argv)
{
    if (kvstdio_guard() != 0)
        return 1;
    if (argc < 2) {
        std::cerr << "kvinput: no input file\n" << usage_text;
        return 1;
    }
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            std::cout << usage_text;
            return 0;
        }
        if (a.size() > 1 && a[0] == '-') {
            std::cerr << "kvinput: unknown option " << a << "\n" << usage_text;
            return 1;
        }
    }

#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    Table table(true);
    MathParser mp(table);
    for (int i = 1; i < argc; i++) {
        std::string path = argv[i];
        Outcome o;
        if (path == "-") {
            o = read_input(mp, std::cin, "(stdin)");
        } else {
            errno = 0;
            std::ifstream f(path, std::ios::in | std::ios::binary);
            if (!f) {
                int err = errno;
                std::cout.flush();
                std::cerr << "kvinput: cannot open " << path << ": " << (err != 0 ? std::strerror(err) : "not readable")
                          << std::endl;
                return 1;
            }
            o = read_input(mp, f, path);
        }
        if (!listing_written() || o == FAILED)
            return 1;
        if (o == STOP)
            break;
    }
    return listing_written() ? 0 : 1;
}
