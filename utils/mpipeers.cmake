# The nodal peer for mpirun, over the partitioned layer; built where that
# layer is (Linux, MPI found).
if(TARGET korvo::kvcmpi)
  korvo_program(netpeer_nodes_mpi SOURCES netpeer_nodes_mpi.cpp LIBS korvo::kvcmpi korvo::netpeer_common korvo::kvutil)
endif()
