/*
** kvc_consumer_cxx.cpp: the same headers from C++: names keep C linkage and
** the library's types and constants are usable as they are.  Exit status 0,
** or 1 after a line on standard error.
*/
#include <korvo/kvc.h>
#include <korvo/sock.h>

#include <cstdio>
#include <cstring>

int main()
{
    char msg[KVC_ERRMSG_SIZE];
    kvc_winsock_err_string(12345, msg);
    kvc_t k{};
    k.cmd = ES_OK;
    if (std::strcmp(msg, "Unknown error 12345") != 0 || kvc_check_cmd(&k) != 0 ||
        std::strcmp(kvc_cmd2str(k.cmd), "OK") != 0) {
        std::fprintf(stderr, "kvc consumer (C++): unexpected result\n");
        return 1;
    }
    std::printf("kvc consumer (C++): %s\n", msg);
    return 0;
}
