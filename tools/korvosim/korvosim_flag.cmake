# korvosim's flag-file transport: the solver's side of the EDGE handshake.
list(APPEND KORVOSIM_SOURCES korvosim_flag.cpp korvosim_flag_data.cpp)
if(NOT korvosim_file_io.cpp IN_LIST KORVOSIM_SOURCES)
  list(APPEND KORVOSIM_SOURCES korvosim_file_io.cpp)
endif()
list(APPEND KORVOSIM_LIBS korvo::kvutil)
