# The network peers: the nodal peer (a reusable module and its program) and
# the modal peer.

# netpeer_library(<name> SOURCES ... LIBS ...): one static peer library with
# its korvo:: alias, the utils folder on its include path and the kit's
# warnings.  objpeers.cmake uses it too.
function(netpeer_library name)
  cmake_parse_arguments(L "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${L_SOURCES})
  add_library(korvo::${name} ALIAS ${name})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${L_LIBS})
  korvo_warnings(${name})
endfunction()

# What the network peers share: usage and refusals, the -H URL, sleeping,
# the step loop, and the nodal peers' command line, input file, configured
# loads and listings.  The object-interface peers link it too.
netpeer_library(netpeer_common
  SOURCES netpeer_common.cpp netpeer_common_nodal.cpp netpeer_common_listing.cpp
  LIBS korvo::kvc korvo::kvutil)

# The nodal peer's module: its state, command line, exchange loop and the
# by-reference entry points.  Drivers other than netpeer_nodes link it with
# a main of their own.
netpeer_library(netpeer_nodes_lib
  SOURCES netpeer_nodes_lib_init.cpp netpeer_nodes_lib_run.cpp netpeer_nodes_lib_ftn.cpp
  LIBS korvo::netpeer_common korvo::kvc)

korvo_program(netpeer_nodes SOURCES netpeer_nodes_main.cpp LIBS korvo::netpeer_nodes_lib)
# The modal peer's command line, a module of its own so that the fuzz
# target and its replay can run it in process.
netpeer_library(netpeer_modes_opts SOURCES netpeer_modes_opts.cpp LIBS korvo::netpeer_common)
korvo_program(netpeer_modes SOURCES netpeer_modes.cpp LIBS korvo::netpeer_modes_opts korvo::netpeer_common korvo::kvc)
