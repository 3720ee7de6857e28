# pkg-config modules of the installed kit, one per library, for codes built
# by a plain Makefile:
#   korvokit         the coupling client library (korvo/kvc.h, korvo/sock.h):
#                    C, C++, Fortran
#   korvokit-compat  include/korvo/compat, for code that writes "kvc.h"
#   korvokit-kvcxx   the object interface (korvo/kvcxx.h), with korvokit
#   korvokit-kvcmpi  the MPI layer (korvo/kvc_mpi.h), with korvokit and the MPI
#                    library's own module (ompi-c, mpi-c, ompi, mpi or mpich,
#                    whichever the build machine's MPI has)
#   korvokit-fortran the Fortran module korvo (include/korvo/fortran/korvo.mod),
#                    with korvokit-kvcmpi (or korvokit, built without MPI)
#   cc mycode.c $(pkg-config --cflags --libs korvokit)
# Everything but the prefix is filled in at configure time; the prefix at
# install time, so that each file names the prefix the kit is installed into
# (cmake --install --prefix), not the one configured.  Included after the
# libraries, so that it knows which of them this build has.
foreach(d LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${d}}")
    set(KORVO_PC_${d} "${CMAKE_INSTALL_${d}}")
  else()
    set(KORVO_PC_${d} "\${prefix}/${CMAKE_INSTALL_${d}}")
  endif()
endforeach()
set(KORVO_PC_PREFIX "@KORVO_PC_PREFIX@")
# The C++ runtime that a C or Fortran linker must be given for a library
# that is C++ inside and uses it (the MPI layer); the package config uses
# it too.
set(KORVO_CXX_RUNTIME "")
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  set(KORVO_CXX_RUNTIME stdc++ m)
endif()
set(KORVO_PC_VERSION "${PROJECT_VERSION}")

# korvo_pkgconfig(<module> <description> <requires> <libs> [<cflags>]): one
# module; its Cflags put the installed include folder on the path (the
# kit's headers are <korvo/...> there), or give cflags.
function(korvo_pkgconfig module description requires libs)
  set(PC_CFLAGS "-I\${includedir}")
  if(ARGC GREATER 4)
    set(PC_CFLAGS "${ARGV4}")
  endif()
  set(PC_NAME ${module})
  set(PC_DESCRIPTION "${description}")
  set(PC_REQUIRES "${requires}")
  set(PC_LIBS "${libs}")
  set(unprefixed "${CMAKE_CURRENT_BINARY_DIR}/pkgconfig/${module}.pc.unprefixed")
  set(pc "${CMAKE_CURRENT_BINARY_DIR}/pkgconfig/${module}.pc")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/korvokit.pc.in" "${unprefixed}" @ONLY)
  install(CODE "
    file(READ \"${unprefixed}\" _pc)
    string(REPLACE \"@KORVO_PC_PREFIX@\" \"\${CMAKE_INSTALL_PREFIX}\" _pc \"\${_pc}\")
    file(WRITE \"${pc}\" \"\${_pc}\")
  ")
  install(FILES "${pc}" DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()

set(_kvc_libs "-lkvc")
if(WIN32)
  string(APPEND _kvc_libs " -lws2_32")
endif()
korvo_pkgconfig(korvokit
  "Korvo coupling kit: the coupling client library for codes coupled with the Korvo solver (korvo/kvc.h)"
  "" "${_kvc_libs}")
# For code written #include "kvc.h": a folder with the kit's prefixed names
# only, on top of korvokit's.
korvo_pkgconfig(korvokit-compat
  "Korvo coupling kit: the folder for code that includes \"kvc.h\", \"kvcxx.h\" or \"kvc_mpi.h\" unprefixed"
  "korvokit = ${PROJECT_VERSION}" "" "-I\${includedir}/korvo/compat")
if(TARGET kvcxx)
  korvo_pkgconfig(korvokit-kvcxx
    "Korvo coupling kit: the object interface over the coupling client library (korvo/kvcxx.h; C++)"
    "korvokit = ${PROJECT_VERSION}" "-lkvcxx")
endif()
if(TARGET kvcmpi)
  # The layer is C++ inside: a C or Fortran linker needs the C++ runtime
  # named (the C library alone needs none).
  find_package(PkgConfig QUIET)
  set(_mpi_module "")
  if(PKG_CONFIG_FOUND)
    pkg_search_module(KORVO_MPI_PC QUIET ompi-c mpi-c ompi mpi mpich)
    if(KORVO_MPI_PC_FOUND)
      set(_mpi_module "${KORVO_MPI_PC_MODULE_NAME}")
    endif()
  endif()
  if(_mpi_module)
    set(_runtime "")
    foreach(l IN LISTS KORVO_CXX_RUNTIME)
      string(APPEND _runtime " -l${l}")
    endforeach()
    korvo_pkgconfig(korvokit-kvcmpi
      "Korvo coupling kit: the partitioned coupling for MPI-parallel codes (korvo/kvc_mpi.h)"
      "korvokit = ${PROJECT_VERSION}, ${_mpi_module}" "-lkvcmpi${_runtime}")
  else()
    message(STATUS "no pkg-config module of MPI found: korvokit-kvcmpi.pc is not made")
  endif()
endif()
if(TARGET kvcf)
  # The module's library is C++ inside as well.
  set(_runtime "")
  foreach(l IN LISTS KORVO_CXX_RUNTIME)
    string(APPEND _runtime " -l${l}")
  endforeach()
  set(_requires "korvokit = ${PROJECT_VERSION}")
  if(TARGET kvcmpi AND _mpi_module)
    set(_requires "korvokit-kvcmpi = ${PROJECT_VERSION}")
  endif()
  korvo_pkgconfig(korvokit-fortran
    "Korvo coupling kit for Fortran: the module korvo (use korvo) over the client library and its MPI layer; link with mpifort"
    "${_requires}" "-lkvcf${_runtime}" "-I\${includedir}/korvo/fortran")
endif()
