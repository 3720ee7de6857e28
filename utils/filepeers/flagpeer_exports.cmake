# flagpeer_exports.cmake: the list of symbols flagpeer_nodes exports, made
# at build time from the input-language library itself, so that the list
# follows the library as it changes.
#
#   cmake -DNM=<nm> -DARCHIVE=<libinputlang.a> -DOUT=<file> -DFORMAT=<fmt>
#         -P flagpeer_exports.cmake
#
# The symbols are every global one the archive defines, but for what its
# objects carry of others: instantiations of the standard library's
# templates (std, __gnu_cxx and their vtables, type data and guards), the
# compiler's helpers (names beginning with "__", "DW.ref." or a point).
# FORMAT "dynamic-list" writes a linker dynamic list (natively: the symbols
# added to the program's dynamic table); "def" writes the EXPORTS of a
# module-definition file (Windows: the .exe's export table), data marked
# DATA.
cmake_minimum_required(VERSION 3.16)
if(NOT NM OR NOT ARCHIVE OR NOT OUT OR NOT FORMAT)
  message(FATAL_ERROR "flagpeer_exports: NM, ARCHIVE, OUT and FORMAT are required")
endif()
execute_process(COMMAND "${NM}" -g --defined-only "${ARCHIVE}"
  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "flagpeer_exports: ${NM} failed on ${ARCHIVE}")
endif()

# Itanium-mangled names of std and __gnu_cxx: the entity itself, its
# vtable, type info, type name or guard variable (a nested name starts
# with N and its qualifiers; "St" stands for std::, "Sa" "Sb" "Ss" "Si"
# "So" "Sd" for its allocator, strings and streams).
set(foreign "^_Z(T[VIS]|GV)?(N[VKrRO]*)?(St|S[abdios]|9__gnu_cxx)")

string(REPLACE "\n" ";" lines "${listing}")
set(names)
set(data)
foreach(line IN LISTS lines)
  # "<value> <type> <name>"; member headers and undefined names have fewer.
  if(NOT line MATCHES "^[0-9a-fA-F]+ ([A-Za-z]) (.+)$")
    continue()
  endif()
  set(type "${CMAKE_MATCH_1}")
  set(name "${CMAKE_MATCH_2}")
  if(name MATCHES "^(__|DW\\.ref\\.|\\.)" OR name MATCHES "${foreign}")
    continue()
  endif()
  list(APPEND names "${name}")
  if(type MATCHES "^[BDRSGV]$")
    list(APPEND data "${name}")
  endif()
endforeach()
list(REMOVE_DUPLICATES names)
list(SORT names)
if(NOT names)
  message(FATAL_ERROR "flagpeer_exports: ${ARCHIVE} defines no symbol to export")
endif()

if(FORMAT STREQUAL "dynamic-list")
  set(text "{\n")
  foreach(n IN LISTS names)
    string(APPEND text "  \"${n}\";\n")
  endforeach()
  string(APPEND text "};\n")
elseif(FORMAT STREQUAL "def")
  set(text "EXPORTS\n")
  foreach(n IN LISTS names)
    if(n IN_LIST data)
      string(APPEND text "  ${n} DATA\n")
    else()
      string(APPEND text "  ${n}\n")
    endif()
  endforeach()
else()
  message(FATAL_ERROR "flagpeer_exports: unknown FORMAT ${FORMAT}")
endif()
# Written only when it changed, so that an unchanged list relinks nothing.
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE "${OUT}" "${text}")
