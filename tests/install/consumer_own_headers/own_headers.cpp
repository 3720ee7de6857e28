/*
** own_headers.cpp: a C++ code with headers of its own named table.h,
** sock.h, input.h and parser.h that uses the installed kit's client
** library and its input language.  The kit's headers are <korvo/...>, and
** the input language's include one another from their own folder, so each
** name means one header: the code's own where it writes it, the kit's
** inside the kit.
**
**   own_headers
**
** Prints "own headers (C++): table 7, sock 11, input 13, parser 17, 2 + 3 = 5"
** and exits 0.
*/
#include "input.h"
#include "parser.h"
#include "sock.h"
#include "table.h"

#include <korvo/inputlang/mathp.h>
#include <korvo/inputlang/parser.h>
#include <korvo/kvc.h>
#include <korvo/sock.h>

#include <cstdio>
#include <sstream>

int main()
{
    Table table(true);
    MathParser mp(table);
    std::istringstream text("2 + 3;");
    InputStream in(text);
    const Real five = mp.Get(in, 0.0);
    std::printf("own headers (C++): table %d, sock %d, input %d, parser %d, 2 + 3 = %g\n", OWN_TABLE, OWN_SOCK,
                OWN_INPUT, OWN_PARSER, five);
    return five == 5.0 ? 0 : 1;
}
