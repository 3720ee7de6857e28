# The network peers: the nodal peer (a reusable module and its program) and
# the modal peer.

# What the network peers share: usage and refusals, the -H URL, sleeping,
# the step loop, and the nodal peers' command line, input file, configured
# loads and listings.  The object-interface peers (objpeers.cmake) link it
# too.
add_library(netpeer_common STATIC
  netpeer_common.cpp
  netpeer_common_nodal.cpp
  netpeer_common_listing.cpp)
add_library(korvo::netpeer_common ALIAS netpeer_common)
target_include_directories(netpeer_common PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(netpeer_common PUBLIC korvo::kvc)
korvo_warnings(netpeer_common)

# The nodal peer's module: its state, command line, exchange loop and the
# by-reference entry points.  Drivers other than netpeer_nodes link it with
# a main of their own.
add_library(netpeer_nodes_lib STATIC
  netpeer_nodes_lib_init.cpp
  netpeer_nodes_lib_run.cpp
  netpeer_nodes_lib_ftn.cpp)
add_library(korvo::netpeer_nodes_lib ALIAS netpeer_nodes_lib)
target_include_directories(netpeer_nodes_lib PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(netpeer_nodes_lib PUBLIC korvo::netpeer_common korvo::kvc)
korvo_warnings(netpeer_nodes_lib)

korvo_program(netpeer_nodes SOURCES netpeer_nodes_main.cpp LIBS korvo::netpeer_nodes_lib)
korvo_program(netpeer_modes SOURCES netpeer_modes.cpp LIBS korvo::netpeer_common korvo::kvc)
