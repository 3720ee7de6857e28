/*
** korvosim_transports.cpp: the table of transports, every one built in.
*/
#include "korvosim_main.h"

namespace korvosim {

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
