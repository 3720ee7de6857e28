# korvosim's plain-file transport: the solver's side of the modal exchange
# through an input and an output file.
list(APPEND KORVOSIM_SOURCES korvosim_file.cpp)
if(NOT korvosim_file_io.cpp IN_LIST KORVOSIM_SOURCES)
  list(APPEND KORVOSIM_SOURCES korvosim_file_io.cpp)
endif()
list(APPEND KORVOSIM_LIBS korvo::kvutil)
