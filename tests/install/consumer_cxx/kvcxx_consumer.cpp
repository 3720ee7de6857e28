/*
** kvcxx_consumer.cpp: the object interface from a C++-only project: a nodal
** object set up without a solver, its flag word read back, and a connect
** attempt refused before it starts (port 0).  Exit status 0, or 1 after a
** line on standard error.
*/
#include <korvo/kvcxx.h>

#include <cstdio>

int main()
{
    KVCNodal n(KVCBase::NONE, 2, false, KVCBase::MAT, false);
    if (n.GetStatus() != KVCBase::INITIALIZED || n.GetRot() != KVCBase::MAT || n.GetNodes() != 2) {
        std::fprintf(stderr, "kvcxx consumer: the object is not set up as asked\n");
        return 1;
    }
    n.SetTimeout(0);
    if (n.Init("127.0.0.1", 0) != -1 || n.GetStatus() != KVCBase::INITIALIZED) {
        std::fprintf(stderr, "kvcxx consumer: a connection to port 0 was not refused\n");
        return 1;
    }
    std::printf("kvcxx consumer: 2 nodes, refused port 0\n");
    return 0;
}
