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
# Windows.  Only the library's own symbols are exported, listed from the
# archive at build time (flagpeer_exports.cmake): not the peer's, nor the
# standard library's instantiations, nor the compiler runtime's.
if(CMAKE_VERSION VERSION_GREATER_EQUAL 3.24)
  set(FLAGPEER_NODES_EXTRA_LIBS "$<LINK_LIBRARY:WHOLE_ARCHIVE,korvo::inputlang>")
else()
  set(FLAGPEER_NODES_EXTRA_LIBS -Wl,--whole-archive korvo::inputlang -Wl,--no-whole-archive)
endif()

# flagpeer_nodes: rigid body, and modes or nodes.
korvo_program(flagpeer_nodes SOURCES ${FLAGPEER_SOURCES} LIBS korvo::kvutil ${FLAGPEER_NODES_EXTRA_LIBS})
target_compile_definitions(flagpeer_nodes PRIVATE FLAGPEER_NODES=1)
if(WIN32)
  set(_exports "${CMAKE_CURRENT_BINARY_DIR}/flagpeer_nodes.def")
  set(_format def)
  target_link_options(flagpeer_nodes PRIVATE "${_exports}")
else()
  set(_exports "${CMAKE_CURRENT_BINARY_DIR}/flagpeer_nodes.exports")
  set(_format dynamic-list)
  target_link_options(flagpeer_nodes PRIVATE "-Wl,--dynamic-list=${_exports}")
endif()
add_custom_command(OUTPUT "${_exports}"
  COMMAND "${CMAKE_COMMAND}" "-DNM=${CMAKE_NM}" "-DARCHIVE=$<TARGET_FILE:inputlang>" "-DOUT=${_exports}"
          "-DFORMAT=${_format}" -P "${CMAKE_CURRENT_LIST_DIR}/flagpeer_exports.cmake"
  DEPENDS inputlang "${CMAKE_CURRENT_LIST_DIR}/flagpeer_exports.cmake"
  COMMENT "Listing the symbols flagpeer_nodes exports"
  VERBATIM)
add_custom_target(flagpeer_nodes_exports DEPENDS "${_exports}")
add_dependencies(flagpeer_nodes flagpeer_nodes_exports)
set_property(TARGET flagpeer_nodes APPEND PROPERTY LINK_DEPENDS "${_exports}")

# flagpeer_modes: the same sources without the nodal routines.
korvo_program(flagpeer_modes SOURCES ${FLAGPEER_SOURCES} LIBS korvo::kvutil)

# filepeer_modes: the modal exchange through plain files.
korvo_program(filepeer_modes SOURCES ${CMAKE_CURRENT_LIST_DIR}/filepeer_modes.cpp LIBS korvo::kvutil)
