/*
** korvosim_transports.cpp: the table of transports.  A transport whose
** sources are not built in yet answers that it is missing.
*/
#include <cstdio>

#include "korvosim_main.h"

namespace korvosim {

#ifndef KORVOSIM_HAVE_TCP
int tcp_main(int, char **) { std::fputs("korvosim: tcp transport not built\n", stderr); return 1; }
#endif
#ifndef KORVOSIM_HAVE_FLAG
int flag_main(int, char **) { std::fputs("korvosim: flag transport not built\n", stderr); return 1; }
#endif
#ifndef KORVOSIM_HAVE_FILE
int file_main(int, char **) { std::fputs("korvosim: file transport not built\n", stderr); return 1; }
#endif

const Transport *transports()
{
    static const Transport table[] = {
        {"tcp", tcp_main},
        {"flag", flag_main},
        {"file", file_main},
        {nullptr, nullptr},
    };
    return table;
}

} // namespace korvosim
