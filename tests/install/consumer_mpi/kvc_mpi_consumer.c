/*
** kvc_mpi_consumer.c: the MPI layer from a consumer project, valid as C and
** as C++: MPI starts, a partitioned coupling towards port 0 is refused on
** every rank before any connection, and MPI ends.  Exit status 0, or 1
** after a line on standard error.
*/
#include <stdio.h>
#include <string.h>

#include <korvo/kvc_mpi.h>

int main(int argc, char **argv)
{
    kvc_mpi_nodal_t m;
    int rc;
    MPI_Init(&argc, &argv);
    memset(&m, 0, sizeof m);
    rc = kvc_mpi_nodal_init(&m, MPI_COMM_WORLD, 0, "127.0.0.1", 0, 0, 1, NULL, 0, KVC_ROT_NONE, 0);
    kvc_mpi_nodal_destroy(&m);
    MPI_Finalize();
    if (rc != -1) {
        fprintf(stderr, "kvc_mpi consumer: a coupling towards port 0 was not refused\n");
        return 1;
    }
    printf("kvc_mpi consumer: refused port 0\n");
    return 0;
}
