/*
** kvexit.cpp: kv_exit and its hook (see kvexit.h).  The hook is one
** pointer, set only by a harness before it calls an option reader; the
** kit's programs are single-threaded and never set it.
*/
#include "kvexit.h"

#include <cstdlib>

namespace {
kv_exit_hook_t exit_hook = nullptr;
}

void kv_exit(int status)
{
    if (exit_hook != nullptr)
        exit_hook(status);
    std::exit(status);
}

kv_exit_hook_t kv_set_exit_hook(kv_exit_hook_t hook)
{
    kv_exit_hook_t old = exit_hook;
    exit_hook = hook;
    return old;
}
