#!/usr/bin/env bash
# Installs OpenFOAM (Debian's openfoam packages, the ESI-OpenCFD line, v1912
# on Debian 12) and makes the kit that the adapter of adapters/openfoam is
# built with: Debian ships the binaries and libraries but neither headers nor
# wmake, so this takes them from the source package into a folder of the
# build (default build-openfoam/, or the first argument), and touches no
# apt configuration of the system.
#
#   scripts/install-openfoam.sh [DIR]
#   scripts/install-openfoam.sh --env-only DIR
#
# DIR then holds the extracted tree (DIR/OpenFOAM: etc, bin, wmake with its
# tools built, and the src folders the adapter needs with their lnInclude
# folders) and DIR/env.sh, which sets the environment as the packaged
# etc/bashrc would if it worked (it calls bin/foamEtcFile, which Debian
# does not ship: WM_PROJECT_DIR must point at the tree before it is
# sourced).  Safe to run again: a finished DIR (its stamp file) costs
# nothing; an interrupted one is made again.  env.sh has a stamp of its own:
# a finished DIR whose env.sh is of an older making gets the new one (written
# whole, then moved into place, so that a build sourcing it meanwhile reads
# the old or the new) and keeps its tree.  --env-only writes DIR/env.sh for
# the tree already in DIR/OpenFOAM and does nothing else.  Runs unattended
# (root, no standard input).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
env_only=0
if [ "${1:-}" = "--env-only" ]; then
  env_only=1
  shift
  [ $# -eq 1 ] && [ -d "$1/OpenFOAM" ] ||
    { echo "install-openfoam: --env-only needs DIR, a folder with the tree in DIR/OpenFOAM" >&2; exit 2; }
fi
dir=${1:-$here/build-openfoam}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
stamp=$dir/.done-1912-2
# env.sh's own stamp: a new name (.env-3, ...) for every change of write_env,
# so that finished folders get the new file.
envstamp=$dir/.env-2

# DIR/env.sh.  It is sourced by the caller's shell, so it leaves the
# caller's options as they were: etc/bashrc runs with -e and -u off (it
# fails on both), and then every option goes back.  set +o lists them from
# a command substitution, where bash has already cleared -e: the caller's
# -e is taken from $- instead.
write_env() {
  cat > "$dir/env.sh.new" <<EOF
# Sourced by the adapter's build and tests: OpenFOAM's environment for the
# headers and wmake in $dir/OpenFOAM and Debian's binaries and libraries.
# The caller's shell options are left as they were.
export WM_PROJECT_DIR=$dir/OpenFOAM
export FOAM_INST_DIR=$dir
_korvo_flags=\$-
_korvo_opts=\$(set +o)
set +eu
. \$WM_PROJECT_DIR/etc/bashrc WM_MPLIB=SYSTEMOPENMPI WM_COMPILE_OPTION=Opt > /dev/null 2>&1
eval "\$_korvo_opts"
case \$_korvo_flags in *e*) set -e ;; esac
unset _korvo_flags _korvo_opts
# Debian's libraries and binaries, not the (absent) ones of the tree.
export FOAM_LIBBIN=/usr/lib
EOF
  mv -f "$dir/env.sh.new" "$dir/env.sh"
}

if [ $env_only -eq 1 ]; then
  write_env
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive

# The packages: the solvers and utilities (openfoam), the libraries, and
# the compressed tutorials are not needed (the source has them whole).
missing=()
for p in openfoam libopenfoam dpkg-dev xz-utils; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "install-openfoam: installing ${missing[*]}" >&2
  for try in 1 2 3 4 5 6; do
    if $sudo apt-get update -qq && \
       $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"; then
      break
    fi
    [ $try -eq 6 ] && exit 1
    echo "install-openfoam: apt-get failed (the package lock?); again in 10 s" >&2
    sleep 10
  done
fi

if [ -f "$stamp" ]; then
  if [ ! -f "$envstamp" ]; then
    write_env
    touch "$envstamp"
    echo "install-openfoam: $dir/env.sh made again" >&2
  fi
  exit 0
fi

version=$(dpkg-query -W -f='${Version}' openfoam)
echo "install-openfoam: preparing headers and wmake of openfoam $version in $dir" >&2

# A private apt configuration: one deb-src line for the machine's own
# Debian mirror and release, its lists in DIR/apt, so that the system's
# sources and lists stay as they are.
apt=$dir/apt
rm -rf "$apt" "$dir/src" "$dir/OpenFOAM" "$envstamp"
mkdir -p "$apt/lists/partial" "$apt/sources.list.d" "$dir/src"
release=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
mirror=$(apt-get indextargets --format '$(REPO_URI)' 'Identifier: Packages' 2>/dev/null \
         | grep -m1 '/debian/$' || true)
mirror=${mirror:-http://deb.debian.org/debian/}
echo "deb-src ${mirror} ${release} main" > "$apt/sources.list"
aptopts=(-o "Dir::Etc::SourceList=$apt/sources.list"
         -o "Dir::Etc::SourceParts=$apt/sources.list.d"
         -o "Dir::State::Lists=$apt/lists"
         -o "APT::Get::List-Cleanup=0" -o "APT::Sandbox::User=root")
apt-get "${aptopts[@]}" update -qq
(cd "$dir/src" && apt-get "${aptopts[@]}" source --download-only -qq "openfoam=$version")
tarball=$(ls "$dir"/src/openfoam_*.orig.tar.* | head -1)

# Only what the adapter's build needs: wmake and etc to build, bin for the
# scripts that etc/bashrc and wmake call, and the library sources for their
# headers.
folders=(OpenFOAM OSspecific/POSIX finiteVolume fileFormats meshTools dynamicMesh
         functionObjects/forces surfMesh sixDoFRigidBodyMotion fvMotionSolver dynamicFvMesh)
top=$(set +o pipefail; tar -tf "$tarball" | head -1 | cut -d/ -f1)
members=("$top/wmake" "$top/etc" "$top/bin")
for f in "${folders[@]}"; do
  members+=("$top/src/$f")
done
tar -xf "$tarball" -C "$dir" "${members[@]}"
mv "$dir/$top" "$dir/OpenFOAM"
rm -rf "$dir/src"

write_env

(
  set +eu
  . "$dir/env.sh"
  set -e
  cd "$WM_PROJECT_DIR/wmake/src" && ./Allmake > "$dir/wmake-build.log" 2>&1
  for f in "${folders[@]}"; do
    "$WM_PROJECT_DIR/wmake/wmakeLnInclude" -u "$WM_PROJECT_DIR/src/$f" >> "$dir/wmake-build.log" 2>&1
  done
)
touch "$stamp" "$envstamp"
echo "install-openfoam: ready: . $dir/env.sh" >&2
