# The file-exchange peers: flagpeer_nodes and flagpeer_modes (EDGE flag-file
# handshake) and filepeer_modes (plain input and output files).
set(FLAGPEER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/flagpeer_main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/flagpeer_args.cpp
  ${CMAKE_CURRENT_LIST_DIR}/flagpeer_edge.cpp
  ${CMAKE_CURRENT_LIST_DIR}/flagpeer_edge_data.cpp)

# Libraries that flagpeer_nodes carries without calling them: the input
# language library goes here once it exists, so that the program exports it.
set(FLAGPEER_NODES_EXTRA_LIBS)

# flagpeer_nodes: rigid body, and modes or nodes.
korvo_program(flagpeer_nodes SOURCES ${FLAGPEER_SOURCES} LIBS korvo::kvutil ${FLAGPEER_NODES_EXTRA_LIBS})
target_compile_definitions(flagpeer_nodes PRIVATE FLAGPEER_NODES=1)

# flagpeer_modes: the same sources without the nodal routines.
korvo_program(flagpeer_modes SOURCES ${FLAGPEER_SOURCES} LIBS korvo::kvutil)

# filepeer_modes: the modal exchange through plain files.
korvo_program(filepeer_modes SOURCES ${CMAKE_CURRENT_LIST_DIR}/filepeer_modes.cpp LIBS korvo::kvutil)
