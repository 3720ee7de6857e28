# The object-interface peers: netpeer_nodes_obj (the nodal peer over one
# KVCNodal object) and the two by-reference driver programs, whose driver
# routine is written in Fortran as the external codes that use these entry
# points are.  Fortran is enabled for these targets only.
enable_language(Fortran)

# The object-variant peer module; its entry points match netpeer_nodes_lib's.
# (netpeer_library comes with netpeers.cmake, which is read first.)
netpeer_library(netpeer_nodes_obj_lib
  SOURCES netpeer_nodes_obj_init.cpp netpeer_nodes_obj_run.cpp netpeer_nodes_obj_ftn.cpp
  LIBS korvo::netpeer_common korvo::kvcxx)

korvo_program(netpeer_nodes_obj SOURCES netpeer_nodes_obj_main.cpp LIBS korvo::netpeer_nodes_obj_lib)

# The Fortran driver routine mainf_, with Fortran's own warning set (the
# kit's C++ set is not valid for gfortran).
add_library(netpeer_nodes_ftn_driver STATIC netpeer_nodes_ftn.f90)
target_compile_options(netpeer_nodes_ftn_driver PRIVATE -Wall -Wextra)
if(KORVO_WERROR)
  target_compile_options(netpeer_nodes_ftn_driver PRIVATE -Werror)
endif()

# The driver over the plain peer module, and over the object variant.
# Linking the Fortran library brings in the Fortran run-time.
korvo_program(netpeer_nodes_ftn SOURCES netpeer_nodes_ftn_main.cpp
  LIBS netpeer_nodes_ftn_driver korvo::netpeer_nodes_lib)
korvo_program(netpeer_nodes_ftn_obj SOURCES netpeer_nodes_ftn_main.cpp
  LIBS netpeer_nodes_ftn_driver korvo::netpeer_nodes_obj_lib)
