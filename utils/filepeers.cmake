# The file-exchange peers: flagpeer_nodes and flagpeer_modes (EDGE flag-file
# handshake) and filepeer_modes (plain input and output files).
set(FLAGPEER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/flagpeer_main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/flagpeer_args.cpp
  ${CMAKE_CURRENT_LIST_DIR}/flagpeer_edge.cpp
  ${CMAKE_CURRENT_LIST_DIR}/flagpeer_edge_data.cpp)

# Libraries that flagpeer_nodes carries without calling them: the whole
# input-language library, every object of it (the peer code references
# none, so a plain link would drop them all), exported from the program: in
# its dynamic symbol table natively, in the export table of the .exe on
# Windows.
set(FLAGPEER_NODES_EXTRA_LIBS)
if(TARGET korvo::inputlang)
  if(CMAKE_VERSION VERSION_GREATER_EQUAL 3.24)
    set(FLAGPEER_NODES_EXTRA_LIBS "$<LINK_LIBRARY:WHOLE_ARCHIVE,korvo::inputlang>")
  else()
    set(FLAGPEER_NODES_EXTRA_LIBS -Wl,--whole-archive korvo::inputlang -Wl,--no-whole-archive)
  endif()
endif()

# flagpeer_nodes: rigid body, and modes or nodes.
korvo_program(flagpeer_nodes SOURCES ${FLAGPEER_SOURCES} LIBS korvo::kvutil ${FLAGPEER_NODES_EXTRA_LIBS})
target_compile_definitions(flagpeer_nodes PRIVATE FLAGPEER_NODES=1)
if(FLAGPEER_NODES_EXTRA_LIBS)
  if(WIN32)
    target_link_options(flagpeer_nodes PRIVATE -Wl,--export-all-symbols)
  else()
    set_target_properties(flagpeer_nodes PROPERTIES ENABLE_EXPORTS ON)
  endif()
endif()

# flagpeer_modes: the same sources without the nodal routines.
korvo_program(flagpeer_modes SOURCES ${FLAGPEER_SOURCES} LIBS korvo::kvutil)

# filepeer_modes: the modal exchange through plain files.
korvo_program(filepeer_modes SOURCES ${CMAKE_CURRENT_LIST_DIR}/filepeer_modes.cpp LIBS korvo::kvutil)
