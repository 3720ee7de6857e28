# Cross-compiling the kit for 64-bit Windows with Debian's mingw-w64
# compilers (g++-mingw-w64-x86-64, gfortran-mingw-w64-x86-64):
#
#   cmake -S . -B build-windows \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake \
#         -DKORVO_BUILD_TESTS=OFF -DKORVO_BUILD_BENCH=OFF
#
# The "posix" threading flavour of the compilers is preferred: its C++
# runtime has the complete <thread>/<mutex>/<chrono> support, and the
# winpthread library it needs is linked in statically like everything else.
# Every program is linked with -static, so that it needs no DLL beyond those
# of Windows itself (kernel32, msvcrt, ws2_32 ...); a copied .exe runs on
# its own.
#
# Programs built here run on Linux only through Wine; CMAKE_CROSSCOMPILING_
# EMULATOR names it so that CMake's own try_run and custom commands can use
# it where they must.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KORVO_MINGW_TRIPLET x86_64-w64-mingw32 CACHE STRING "Target triplet of the mingw-w64 cross-compilers")

# The first of the posix-flavoured and the plain names that exists.
function(korvo_mingw_tool var)
  set(names)
  foreach(n ${ARGN})
    list(APPEND names ${KORVO_MINGW_TRIPLET}-${n}-posix ${KORVO_MINGW_TRIPLET}-${n})
  endforeach()
  find_program(${var} NAMES ${names})
  if(NOT ${var})
    message(FATAL_ERROR "No ${KORVO_MINGW_TRIPLET}-${ARGV1} cross-compiler found; "
      "run scripts/install-deps.sh --windows")
  endif()
endfunction()

korvo_mingw_tool(CMAKE_C_COMPILER gcc)
korvo_mingw_tool(CMAKE_CXX_COMPILER g++)
# The Fortran compiler is optional for projects that never enable Fortran;
# find it quietly and let enable_language(Fortran) complain if it is absent.
find_program(CMAKE_Fortran_COMPILER NAMES
  ${KORVO_MINGW_TRIPLET}-gfortran-posix ${KORVO_MINGW_TRIPLET}-gfortran)
find_program(CMAKE_RC_COMPILER NAMES ${KORVO_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KORVO_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C runtime's printf and scanf family as C99 has them, in C as well as
# in C++ (where libstdc++ already asks for it): two-digit exponents in
# "%e", %zu and %lld, whichever msvcrt.dll the machine has.  The old msvcrt
# would print "+1.00000000e+000" and the programs' listings would differ
# between Windows versions.
set(CMAKE_C_FLAGS_INIT "-D__USE_MINGW_ANSI_STDIO=1")
set(CMAKE_CXX_FLAGS_INIT "-D__USE_MINGW_ANSI_STDIO=1")

# No runtime DLLs: libgcc, libstdc++, libgfortran, libquadmath and
# winpthread all go into the executable.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(KORVO_WINE NAMES wine wine64)
if(KORVO_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KORVO_WINE})
endif()
