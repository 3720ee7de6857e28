#!/usr/bin/env bash
# Installs, from Debian's packages, whatever the kit's build and tests need
# and this machine lacks, OpenFOAM and its adapter's build kit included
# (scripts/install-openfoam.sh).  Safe to run again: it installs nothing
# that is already there, and does nothing at all when everything is.
#
#   scripts/install-deps.sh [--windows] [--lock-wait <seconds>] [package...]
#
# --windows adds what the Windows build and its test suite need: the
# mingw-w64 cross-compilers for 64-bit Windows (C, C++ and Fortran) and
# Wine (wine64 runs the programs, wine gives the wine/wineserver/wineboot
# commands), and jq, with which the suite picks its tests from ctest's
# list.  Further arguments are extra packages.
#
# When another package-manager run (apt, an unattended upgrade, a second
# make) holds the package lock, apt-get is tried again every 5 s, for at
# most --lock-wait seconds in all (default 600); then the script ends with
# a message saying so and status 1.
set -euo pipefail

windows=0
lock_wait=600
while [ $# -gt 0 ]; do
  case "$1" in
    --windows) windows=1; shift ;;
    --lock-wait)
      if [ $# -lt 2 ] || ! [[ "$2" =~ ^[0-9]+$ ]]; then
        echo "install-deps: --lock-wait needs a whole number of seconds" >&2
        exit 2
      fi
      lock_wait=$2
      shift 2 ;;
    *) break ;;
  esac
done

# cmake, g++ and make build the kit; googletest and google benchmark are the
# test and benchmark frameworks; gfortran builds the Fortran driver; Open MPI
# builds and runs the partitioned layer for MPI-parallel codes (libkvcmpi);
# muparser is the expression benchmark's yardstick (bench/ only: nothing of
# the kit links it).
packages=(cmake g++ make libgtest-dev libbenchmark-dev gfortran libopenmpi-dev openmpi-bin libmuparser-dev)
# The Python package korvo: Debian's python3 with its headers, pybind11 and
# numpy to build it, matplotlib for its plots (and the 3-D OpenFOAM
# tutorial's picture), pytest for its tests;
# pkg-config for the consumer test of the installed korvokit.pc.
packages+=(python3-dev pybind11-dev python3-pybind11 python3-numpy python3-matplotlib python3-pytest pkg-config)
# pip's build of the package korvo (setuptools and wheel as its backend,
# pybind11's helpers above) and the virtual environment its test installs
# into.
packages+=(python3-pip python3-venv python3-setuptools python3-wheel)
# mpi4py: the communicators korvo.mpi couples over, and its tests under
# mpirun.
packages+=(python3-mpi4py)
# korvo.vtk's series: VTK's Python modules (python3-paraview brings them,
# and conflicts with python3-vtk9, which has the same), and ParaView's
# batch interpreter pvbatch, which draws in a virtual X server (xvfb-run,
# which needs xauth) with Mesa's software OpenGL, for the test that
# ParaView opens a series.
packages+=(paraview python3-paraview xvfb xauth libgl1-mesa-dri)
# valgrind runs the end-to-end tests under memcheck; nftables makes the
# firewall rule of the vanished-host test (in a network namespace the test
# makes itself).
packages+=(valgrind nftables)
# clang-format 14, the version the kit's .clang-format is stated for
# (scripts/format.sh and the test format_check).
packages+=(clang-format-14)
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
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive

# Runs apt-get with the given arguments; while it fails because another run
# holds a package lock, waits and tries again, until lock_wait seconds have
# passed since the first try of the script.  apt-get's error stream is
# shown once the run is over (not for the tries that found the lock held).
deadline=$((SECONDS + lock_wait))
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
apt_get() {
  local waited=0 rc
  while :; do
    rc=0
    $sudo apt-get "$@" 2>"$errors" || rc=$?
    if [ $rc -eq 0 ] || ! grep -qE 'Could not get lock|Unable to acquire the dpkg frontend lock|Unable to lock' "$errors"; then
      cat "$errors" >&2
      return $rc
    fi
    if [ $SECONDS -ge $deadline ]; then
      grep -m 1 'Could not get lock' "$errors" >&2 || cat "$errors" >&2
      echo "install-deps: another package-manager run still holds the package lock after ${lock_wait} s;" \
        "let it finish, then run this again (--lock-wait <seconds> waits longer)" >&2
      exit 1
    fi
    if [ $waited -eq 0 ]; then
      echo "install-deps: another package-manager run holds the package lock; waiting for it" \
        "(at most ${lock_wait} s in all)" >&2
      waited=1
    fi
    sleep 5
  done
}

if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}" >&2
  apt_get update -qq
  apt_get install -y -qq --no-install-recommends "${missing[@]}"
fi

# OpenFOAM, with the headers and wmake its adapter is built with, in
# build-openfoam/ (the Windows run leaves it to the plain one;
# KORVO_OPENFOAM=0 leaves it out).
if [ $windows -eq 0 ] && [ "${KORVO_OPENFOAM:-1}" != 0 ]; then
  "$(dirname "$0")/install-openfoam.sh"
fi
