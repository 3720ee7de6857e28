/* kvc_mpi_c_check.c: kvc_mpi.h is valid C (built, never run). */
#include "kvc_mpi.h"

int kvc_mpi_c_check(void);

int kvc_mpi_c_check(void)
{
    kvc_mpi_nodal_t m = {0};
    kvc_mpi_modal_t q = {0};
    return (int)sizeof m + (int)sizeof q + KVC_MPI_FAIL_STEP;
}
