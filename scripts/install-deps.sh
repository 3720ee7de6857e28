#!/usr/bin/env bash
# Installs, from Debian's packages, whatever the kit's build and tests need
# and this machine lacks.  Safe to run again: it installs nothing that is
# already there, and does nothing at all when everything is.
set -euo pipefail

# cmake, g++ and make build the kit; googletest and google benchmark are the
# test and benchmark frameworks; gfortran builds the Fortran driver.
packages=(cmake g++ make libgtest-dev libbenchmark-dev gfortran)
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "install-deps: installing ${missing[*]}" >&2
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
