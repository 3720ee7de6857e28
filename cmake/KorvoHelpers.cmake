# Helpers shared by every target of the kit.

# korvo_warnings(<target>): the kit's warning set, private to the target so
# that consumers of an installed library never inherit it.
function(korvo_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4)
    if(KORVO_WERROR)
      target_compile_options(${target} PRIVATE /WX)
    endif()
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wformat=2 -Wshadow
      $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor>)
    if(KORVO_WERROR)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  endif()
endfunction()

# korvo_library(<name> SOURCES ... [HEADERS ...] [HEADER_DIR <dir>]
# [COMPAT ...] [EXPORT <set>]): one static library of the kit as
# korvo::<name>: the kit's warnings, position-independent code (the Python
# extension links the libraries into a shared object), installed with its
# headers into the export set (korvokitTargets unless given).
# Its headers are installed under include/korvo (include/korvo/<dir> with
# HEADER_DIR), and a consumer names them so, <korvo/kvc.h>: the installed
# include path (include) holds nothing but the folder korvo, so that no
# header of the kit can shadow one of the consumer's own (a table.h, a
# sock.h).  In the build tree the library's own folder stays on the path
# (the kit's sources write "kvc.h"), and include/korvo of the build holds a
# forwarding header for each one, so that <korvo/...> means the same there.
# The COMPAT headers, named with the kit's prefix, get a forwarder in
# include/korvo/compat as well: the folder that code written #include
# "kvc.h" puts on its path instead (korvo::compat, korvokit-compat.pc).
function(korvo_library name)
  cmake_parse_arguments(L "" "EXPORT;HEADER_DIR" "SOURCES;HEADERS;COMPAT" ${ARGN})
  if(NOT L_EXPORT)
    set(L_EXPORT korvokitTargets)
  endif()
  set(_dir korvo)
  if(L_HEADER_DIR)
    set(_dir korvo/${L_HEADER_DIR})
  endif()
  add_library(${name} STATIC ${L_SOURCES})
  add_library(korvo::${name} ALIAS ${name})
  target_include_directories(${name} PUBLIC
    $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}>
    $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  korvo_warnings(${name})
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  install(TARGETS ${name} EXPORT ${L_EXPORT}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  foreach(h IN LISTS L_HEADERS)
    file(GENERATE OUTPUT "${PROJECT_BINARY_DIR}/include/${_dir}/${h}"
      CONTENT "/* The build tree's <${_dir}/${h}>: the header itself, as installed. */\n#include \"${CMAKE_CURRENT_SOURCE_DIR}/${h}\"\n")
  endforeach()
  if(L_HEADERS)
    install(FILES ${L_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${_dir})
  endif()
  foreach(h IN LISTS L_COMPAT)
    set(_fwd "${PROJECT_BINARY_DIR}/include/korvo/compat/${h}")
    file(GENERATE OUTPUT "${_fwd}"
      CONTENT "/* For code written #include \"${h}\": the kit's <korvo/${h}>. */\n#include \"../${h}\"\n")
    install(FILES "${_fwd}" DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/korvo/compat)
  endforeach()
endfunction()

# korvo_program(<name> SOURCES ... LIBS ...): one program in build/bin,
# installed with the kit.
function(korvo_program name)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${P_SOURCES})
  target_link_libraries(${name} PRIVATE ${P_LIBS})
  korvo_warnings(${name})
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()

# korvo_add_test(<name> SOURCES ... [LIBS ...] [LABELS ...]): one GoogleTest
# binary, registered with CTest test by test.  Tests find the programs under
# test through KORVO_BIN_DIR (build/bin unless the environment says otherwise)
# and the launcher through KORVO_LAUNCHER (empty for native programs).
# A case of a parameterised suite is listed under the name the suite's
# generator gives it (tests/support/case_name.h), never with its printed
# parameter (NO_PRETTY_VALUES: CTest would append the value's bytes).
# PROCESSORS (the cores a test keeps busy) goes to every discovered test;
# COST too, so that a test known to be long starts first in a parallel run.
# MEMCHECK <variable> registers every test a second time, named
# "memcheck:<test>" and labelled memcheck, with the launcher variable
# (KORVO_LAUNCHER for the peers, KORVO_SIM_LAUNCHER for korvosim) naming
# scripts/memcheck-run.sh, so that each program the test starts runs under
# valgrind's memcheck; only in a build without sanitizers, where valgrind
# is found.
find_program(KORVO_VALGRIND valgrind)
function(korvo_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT;PROCESSORS;COST;MEMCHECK" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    KORVO_DEFAULT_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}"
    KORVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  korvo_warnings(${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 60)
  endif()
  set(_props TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}")
  if(T_PROCESSORS)
    list(APPEND _props PROCESSORS ${T_PROCESSORS})
  endif()
  if(T_COST)
    list(APPEND _props COST ${T_COST})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30 NO_PRETTY_VALUES PROPERTIES ${_props})
  if(T_MEMCHECK AND KORVO_VALGRIND AND NOT KORVO_SANITIZE AND NOT WIN32)
    set(_mprops TIMEOUT 180 LABELS memcheck
      ENVIRONMENT "${T_MEMCHECK}=${PROJECT_SOURCE_DIR}/scripts/memcheck-run.sh")
    if(T_PROCESSORS)
      list(APPEND _mprops PROCESSORS ${T_PROCESSORS})
    endif()
    gtest_discover_tests(${name} TEST_PREFIX "memcheck:" DISCOVERY_TIMEOUT 30 NO_PRETTY_VALUES PROPERTIES ${_mprops})
  endif()
endfunction()

# korvo_hide_internals(<target>...): only what the targets' headers declare
# between "#pragma GCC visibility push(default)" and its pop stays visible
# from a shared object that links them; every other symbol is hidden.  The
# Windows build has no such visibility (a DLL exports what it names).
function(korvo_hide_internals)
  if(WIN32)
    return()
  endif()
  foreach(t IN LISTS ARGN)
    if(TARGET ${t})
      set_target_properties(${t} PROPERTIES C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
    endif()
  endforeach()
endfunction()
