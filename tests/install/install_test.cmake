# install_test.cmake: run with cmake -P by the kvc_installed_package test.
# Installs the build in BUILD_DIR into WORK_DIR/prefix, checks that headers,
# libraries, the package files and the programs are there, then builds the
# consumer project in CONSUMER_DIR against that prefix alone and runs both of
# its programs.  Any failure ends the script with FATAL_ERROR, which fails
# the test with the step's output.

function(step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
  set(step_output "${out}" PARENT_SCOPE)
endfunction()

set(prefix "${WORK_DIR}/prefix")
set(consumer_build "${WORK_DIR}/consumer")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

set(config_args)
if(CONFIG)
  set(config_args --config ${CONFIG})
endif()
step("install" ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}" ${config_args})

set(expected
  "${INCLUDEDIR}/korvo/kvc.h" "${INCLUDEDIR}/korvo/sock.h" "${INCLUDEDIR}/korvo/wsa.h"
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
step("configure the consumer" ${CMAKE_COMMAND} -S "${CONSUMER_DIR}" -B "${consumer_build}" -G "${GENERATOR}"
  "-DCMAKE_C_COMPILER=${C_COMPILER}" "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}"
  "-DCMAKE_PREFIX_PATH=${prefix}" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF ${flags})
step("build the consumer" ${CMAKE_COMMAND} --build "${consumer_build}" ${config_args})

foreach(prog kvc_consumer kvc_consumer_cxx)
  file(GLOB_RECURSE exe "${consumer_build}/${prog}${EXE_SUFFIX}")
  if(NOT exe)
    message(FATAL_ERROR "consumer program ${prog} was not built")
  endif()
  list(GET exe 0 exe)
  step("run ${prog}" "${exe}")
  set(out_${prog} "${step_output}")
endforeach()
if(NOT out_kvc_consumer MATCHES "kvc consumer: NEGOTIATION then OK\n")
  message(FATAL_ERROR "kvc_consumer printed:\n${out_kvc_consumer}")
endif()
if(NOT out_kvc_consumer_cxx STREQUAL "kvc consumer (C++): Unknown error 12345\n")
  message(FATAL_ERROR "kvc_consumer_cxx printed:\n${out_kvc_consumer_cxx}")
endif()
message(STATUS "installed package at ${prefix} builds and runs its consumers")
