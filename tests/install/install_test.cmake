# install_test.cmake: run with cmake -P by the kvc_installed_package test.
# Installs the build in BUILD_DIR into WORK_DIR/prefix, checks that headers,
# libraries, the package files and the programs are there (and the kit's
# private socket layer is not), then builds the consumer projects against
# that prefix alone and runs their programs: CONSUMER_DIR (C and C++), the
# C++-only and the C-only projects beside it without MPI, and, when MPI is
# ON (the kit has its MPI layer), the project asking for the mpi component,
# once as C and once as C++ only.  Any failure ends the script with
# FATAL_ERROR, which fails the test with the step's output.

function(step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
  set(step_output "${out}" PARENT_SCOPE)
endfunction()

set(prefix "${WORK_DIR}/prefix")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

set(config_args)
if(CONFIG)
  set(config_args --config ${CONFIG})
endif()
step("install" ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}" ${config_args})

set(expected
  "${INCLUDEDIR}/korvo/kvc.h" "${INCLUDEDIR}/korvo/sock.h" "${INCLUDEDIR}/korvo/kvcxx.h"
  "${INCLUDEDIR}/korvo/kvsleep.h" "${INCLUDEDIR}/korvo/inputlang/table.h" "${INCLUDEDIR}/korvo/inputlang/parser.h"
  "${INCLUDEDIR}/korvo/compat/kvc.h" "${INCLUDEDIR}/korvo/compat/kvcxx.h"
  "${LIBDIR}/cmake/korvokit/korvokitConfig.cmake"
  "${LIBDIR}/cmake/korvokit/korvokitConfigVersion.cmake"
  "${LIBDIR}/cmake/korvokit/korvokitTargets.cmake")
string(REPLACE "," ";" programs "${PROGRAMS}")
foreach(p IN LISTS programs)
  list(APPEND expected "${BINDIR}/${p}${EXE_SUFFIX}")
endforeach()
foreach(f IN LISTS expected)
  if(NOT EXISTS "${prefix}/${f}")
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
# The socket layer the kit's sources are written against is its own.
if(EXISTS "${prefix}/${INCLUDEDIR}/korvo/wsa.h")
  message(FATAL_ERROR "installed: the kit's private ${INCLUDEDIR}/korvo/wsa.h")
endif()
# A consumer's path gets include, which holds the folder korvo alone, and
# at most include/korvo/compat, which holds the kit's prefixed names alone:
# no header of the kit can stand in for one of the consumer's own.
file(GLOB top RELATIVE "${prefix}/${INCLUDEDIR}" "${prefix}/${INCLUDEDIR}/*")
if(NOT top STREQUAL "korvo")
  message(FATAL_ERROR "${INCLUDEDIR} holds more than the folder korvo: ${top}")
endif()
file(GLOB compat RELATIVE "${prefix}/${INCLUDEDIR}/korvo/compat" "${prefix}/${INCLUDEDIR}/korvo/compat/*")
foreach(h IN LISTS compat)
  if(NOT h MATCHES "^kvc(xx|_mpi)?\\.h$")
    message(FATAL_ERROR "${INCLUDEDIR}/korvo/compat holds a name that is not the kit's: ${h}")
  endif()
endforeach()
file(GLOB libkvc "${prefix}/${LIBDIR}/*kvc.*")
if(NOT libkvc)
  message(FATAL_ERROR "not installed: the kvc library in ${LIBDIR}")
endif()

# The consumer sees the installed prefix only, built the way this build is.
set(flags)
if(SANITIZE)
  set(san "-fsanitize=address,undefined -fno-omit-frame-pointer")
  list(APPEND flags "-DCMAKE_C_FLAGS=${san}" "-DCMAKE_CXX_FLAGS=${san}" "-DCMAKE_EXE_LINKER_FLAGS=${san}")
endif()
if(BUILD_TYPE)
  list(APPEND flags "-DCMAKE_BUILD_TYPE=${BUILD_TYPE}")
endif()
# configure_and_build(<name> <source dir> [cmake args...]): the consumer
# project in <source dir>, built into WORK_DIR/<name>.
function(configure_and_build name dir)
  step("configure the consumer ${name}" ${CMAKE_COMMAND} -S "${dir}" -B "${WORK_DIR}/${name}" -G "${GENERATOR}"
    "-DCMAKE_C_COMPILER=${C_COMPILER}" "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}"
    "-DCMAKE_PREFIX_PATH=${prefix}" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF ${flags} ${ARGN})
  step("build the consumer ${name}" ${CMAKE_COMMAND} --build "${WORK_DIR}/${name}" ${config_args})
endfunction()

# run_consumer(<name> <program> <expected output regex> [env...]): runs the
# program built by configure_and_build and checks its output.
function(run_consumer name prog expect)
  file(GLOB_RECURSE exe "${WORK_DIR}/${name}/${prog}${EXE_SUFFIX}")
  if(NOT exe)
    message(FATAL_ERROR "consumer program ${prog} of ${name} was not built")
  endif()
  list(GET exe 0 exe)
  step("run ${prog} of ${name}" ${CMAKE_COMMAND} -E env ${ARGN} "${exe}")
  if(NOT step_output MATCHES "${expect}")
    message(FATAL_ERROR "${prog} of ${name} printed:\n${step_output}")
  endif()
endfunction()

# C and C++ in one project, as before.
configure_and_build(consumer "${CONSUMER_DIR}")
run_consumer(consumer kvc_consumer "kvc consumer: NEGOTIATION then OK\n")
run_consumer(consumer kvc_consumer_cxx "^kvc consumer \\(C\\+\\+\\): Unknown error 12345\n$")

# A C++-only and a C-only project, on a machine where MPI cannot be found:
# neither asks for the MPI layer, so neither may need MPI.
configure_and_build(consumer_cxx "${CONSUMER_DIR}/../consumer_cxx" -DCMAKE_DISABLE_FIND_PACKAGE_MPI=ON)
run_consumer(consumer_cxx kvcxx_consumer "kvcxx consumer: 2 nodes, refused port 0\n")
configure_and_build(consumer_c "${CONSUMER_DIR}/../consumer_c" -DCMAKE_DISABLE_FIND_PACKAGE_MPI=ON)
run_consumer(consumer_c kvc_consumer "kvc consumer: NEGOTIATION then OK\n")

# Headers of the consumer's own named as the kit's generic ones, with the
# kit's <korvo/...> and with korvo::compat.
configure_and_build(consumer_own_headers "${CONSUMER_DIR}/../consumer_own_headers")
run_consumer(consumer_own_headers own_headers
  "^own headers \\(C\\+\\+\\): table 7, sock 11, input 13, parser 17, 2 \\+ 3 = 5\n$")
run_consumer(consumer_own_headers own_headers_compat
  "^own headers \\(compat\\): sock 11, table 7, need at least 1 mode or reference node data\n$")

# The MPI layer asked for, from a C project and from a C++-only one.
if(MPI)
  set(mpi_env OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 OMPI_MCA_rmaps_base_oversubscribe=1
    ASAN_OPTIONS=detect_leaks=0)
  foreach(lang C CXX)
    configure_and_build(consumer_mpi_${lang} "${CONSUMER_DIR}/../consumer_mpi" -DCONSUMER_LANGUAGE=${lang})
    run_consumer(consumer_mpi_${lang} kvc_mpi_consumer "kvc_mpi consumer: refused port 0\n" ${mpi_env})
  endforeach()
endif()
message(STATUS "installed package at ${prefix} builds and runs its consumers")
