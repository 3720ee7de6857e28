#!/usr/bin/env bash
# wine-imports.sh: checks that Windows executables need no DLL beyond those
# of Windows itself.
#
#   scripts/wine-imports.sh prog.exe...
#
# Reads each program's import table with the cross binutils' objdump and
# accepts only the system DLLs below; a runtime of the compilers (libgcc_s,
# libstdc++, libgfortran, libquadmath, libwinpthread) or anything else means
# the static link failed, and the program would not start on a machine
# without a mingw-w64 installation.  Prints one line per program; exits 1 if
# any program imports something else or cannot be read.
set -euo pipefail

objdump=x86_64-w64-mingw32-objdump
if ! command -v "$objdump" >/dev/null; then
  echo "wine-imports: $objdump not found; run scripts/install-deps.sh --windows" >&2
  exit 1
fi
if [ $# -eq 0 ]; then
  echo "wine-imports: usage: wine-imports.sh prog.exe..." >&2
  exit 2
fi

# DLLs every Windows x64 installation has.
system_dll='^(kernel32|kernelbase|ntdll|msvcrt|ucrtbase|api-ms-win-[a-z0-9-]+|ws2_32|advapi32|user32|shell32|ole32|oleaut32|bcrypt|crypt32|secur32|userenv)\.dll$'

status=0
for exe in "$@"; do
  if ! dlls=$("$objdump" -p "$exe" 2>/dev/null | sed -n 's/^[[:space:]]*DLL Name: //p'); then
    echo "wine-imports: $exe: cannot read the import table" >&2
    status=1
    continue
  fi
  foreign=$(printf '%s\n' "$dlls" | tr 'A-Z' 'a-z' | grep -Ev "$system_dll" | grep -v '^$' || true)
  if [ -n "$foreign" ]; then
    echo "wine-imports: $(basename "$exe") needs DLLs that Windows lacks: $(echo $foreign)" >&2
    status=1
  else
    echo "wine-imports: $(basename "$exe"): $(echo $dlls)"
  fi
done
exit $status
