/*
** fuzz_input.cpp: the input parser on arbitrary files, read as kvinput
** reads them.
**
** The whole input is one file for kvinput's reading (read_input): the
** high-level parser takes its statements, the library carries out the
** built-in ones (remark, print symbol table, set, setenv, exit) and every
** other statement is listed with its arguments evaluated.  One MathParser
** serves the whole process (only one may ever exist); every input gets a
** fresh symbol table and the same random seed, so it is read as kvinput
** reads its first file.  read_input reports every error of the language
** itself and returns; anything that escapes it, or crashes, is a finding.
*/
#include "kvinput_read.h"
#include "mathp.h"

#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 8192)
        return 0;
    static Table first(true);
    static MathParser *mp = new MathParser(first);
    Table fresh(true);
    mp->PutSymbolTable(fresh);
    {
        /* The generator from the same seed for every input (seed() is the
        ** language's own way to restart it). */
        std::istringstream seed("seed(1)");
        InputStream in(seed);
        std::ostream null(nullptr);
        mp->GetForever(in, null);
    }
    std::istringstream file(std::string(reinterpret_cast<const char *>(data), size));
    (void)read_input(*mp, file, "fuzz.inp");
    return 0;
}
