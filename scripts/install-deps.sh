#!/usr/bin/env bash
# Installs, from Debian's packages, whatever the kit's build and tests need
# and this machine lacks, OpenFOAM and its adapter's build kit included
# (scripts/install-openfoam.sh).  Safe to run again: it installs nothing
# that is already there, and does nothing at all when everything is.
#
#   scripts/install-deps.sh [--windows] [package...]
#
# --windows adds what the Windows build and its test suite need: the
# mingw-w64 cross-compilers for 64-bit Windows (C, C++ and Fortran) and
# Wine (wine64 runs the programs, wine gives the wine/wineserver/wineboot
# commands), and jq, with which the suite picks its tests from ctest's
# list.  Further arguments are extra packages.
set -euo pipefail

windows=0
if [ "${1:-}" = "--windows" ]; then
  windows=1
  shift
fi

# cmake, g++ and make build the kit; googletest and google benchmark are the
# test and benchmark frameworks; gfortran builds the Fortran driver; Open MPI
# builds and runs the partitioned layer for MPI-parallel codes (libkvcmpi);
# muparser is the expression benchmark's yardstick (bench/ only: nothing of
# the kit links it).
packages=(cmake g++ make libgtest-dev libbenchmark-dev gfortran libopenmpi-dev openmpi-bin libmuparser-dev)
# The Python package korvo: Debian's python3 with its headers, pybind11 and
# numpy to build it, matplotlib for its plots, pytest for its tests;
# pkg-config for the consumer test of the installed korvokit.pc.
packages+=(python3-dev pybind11-dev python3-pybind11 python3-numpy python3-matplotlib python3-pytest pkg-config)
# pip's build of the package korvo (setuptools and wheel as its backend,
# pybind11's helpers above) and the virtual environment its test installs
# into.
packages+=(python3-pip python3-venv python3-setuptools python3-wheel)
# valgrind runs the end-to-end tests under memcheck; nftables makes the
# firewall rule of the vanished-host test (in a network namespace the test
# makes itself).
packages+=(valgrind nftables)
if [ $windows -eq 1 ]; then
  packages+=(g++-mingw-w64-x86-64 gfortran-mingw-w64-x86-64 wine64 wine jq)
fi
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}" >&2
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
  fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# OpenFOAM, with the headers and wmake its adapter is built with, in
# build-openfoam/ (the Windows run leaves it to the plain one;
# KORVO_OPENFOAM=0 leaves it out).
if [ $windows -eq 0 ] && [ "${KORVO_OPENFOAM:-1}" != 0 ]; then
  "$(dirname "$0")/install-openfoam.sh"
fi
