#!/bin/bash
# Formats the kit's C and C++ sources with the style of the top folder's
# .clang-format, or checks that they already have it.
#
#   scripts/format.sh            rewrite every file that differs
#   scripts/format.sh --check    list the files that differ; exit 1 if any
#
# The files are the C and C++ sources (*.c, *.h, *.cpp, *.hpp) of the
# libraries, tools, peers, tests, benchmarks, fuzz targets and the Python
# package's extension: those git tracks in a checkout (with the files of the
# working tree as they are), every such file of those folders otherwise.
# The OpenFOAM adapter (adapters/openfoam) and the OpenFOAM programs (*.C,
# *.H) keep OpenFOAM's style and are left alone.
#
# The style is stated for clang-format 14 (scripts/install-deps.sh installs
# it); other versions break some lines differently, so the script refuses
# them rather than report differences that are only theirs.  CLANG_FORMAT
# names another binary of that version.
#
# While the top folder holds a file .format-pending, the sources are known
# not to be formatted yet: --check says so and exits 77, which CTest counts
# as skipped.  Exit status: 0 formatted (or, with --check, nothing differs),
# 1 files differ (--check), 2 usage or tool errors, 77 pending.
set -u

check=0
case "${1-}" in
  "") ;;
  --check) check=1 ;;
  *) echo "usage: scripts/format.sh [--check]" >&2; exit 2 ;;
esac
if [ $# -gt 1 ]; then
  echo "usage: scripts/format.sh [--check]" >&2
  exit 2
fi

top=$(cd "$(dirname "$0")/.." && pwd) || exit 2
cd "$top" || exit 2

if [ $check -eq 1 ] && [ -e .format-pending ]; then
  echo "format.sh: the sources are not formatted yet (.format-pending); nothing checked"
  exit 77
fi

if [ -n "${CLANG_FORMAT-}" ]; then
  cf=$CLANG_FORMAT
elif command -v clang-format-14 >/dev/null 2>&1; then
  cf=clang-format-14
elif command -v clang-format >/dev/null 2>&1; then
  cf=clang-format
else
  echo "format.sh: clang-format 14 not found (scripts/install-deps.sh installs it)" >&2
  exit 2
fi
version=$("$cf" --version 2>/dev/null)
if ! [[ "$version" =~ clang-format\ version\ 14\. ]]; then
  echo "format.sh: $cf is not clang-format 14 (${version:-it does not run}); set CLANG_FORMAT" >&2
  exit 2
fi
if [ ! -f .clang-format ]; then
  echo "format.sh: no .clang-format in $top" >&2
  exit 2
fi

folders=(libraries tools utils tests bench fuzz python/src)
patterns=('*.c' '*.h' '*.cpp' '*.hpp')
files=()
if git -C "$top" rev-parse --is-inside-work-tree >/dev/null 2>&1 &&
   [ "$(git -C "$top" rev-parse --show-toplevel)" = "$top" ]; then
  pathspecs=()
  for d in "${folders[@]}"; do
    for p in "${patterns[@]}"; do
      pathspecs+=("$d/$p")
    done
  done
  while IFS= read -r -d '' f; do
    # A file deleted from the working tree but not yet from the index.
    [ -f "$f" ] && files+=("$f")
  done < <(git ls-files -z -- "${pathspecs[@]}")
else
  while IFS= read -r -d '' f; do
    files+=("${f#./}")
  done < <(find "${folders[@]}" -type f \( -name '*.c' -o -name '*.h' -o -name '*.cpp' -o -name '*.hpp' \) \
             -print0 2>/dev/null | sort -z)
fi
if [ ${#files[@]} -eq 0 ]; then
  echo "format.sh: no C or C++ sources found under $top" >&2
  exit 2
fi

tmp=$(mktemp) || exit 2
trap 'rm -f "$tmp"' EXIT
differ=()
failed=0
for f in "${files[@]}"; do
  if ! "$cf" --style=file "$f" >"$tmp"; then
    echo "format.sh: $cf failed on $f" >&2
    failed=1
    continue
  fi
  if ! cmp -s "$tmp" "$f"; then
    differ+=("$f")
    # Written over, not moved, so that the file keeps its mode and links.
    if [ $check -eq 0 ] && ! cat "$tmp" >"$f"; then
      echo "format.sh: cannot write $f" >&2
      failed=1
    fi
  fi
done
if [ $failed -ne 0 ]; then
  exit 2
fi

if [ $check -eq 1 ]; then
  if [ ${#differ[@]} -gt 0 ]; then
    echo "format.sh: ${#differ[@]} of ${#files[@]} files differ from the style of .clang-format" \
         "(scripts/format.sh rewrites them):"
    printf '  %s\n' "${differ[@]}"
    exit 1
  fi
  echo "format.sh: all ${#files[@]} files have the style of .clang-format"
else
  echo "format.sh: ${#differ[@]} of ${#files[@]} files formatted"
fi
exit 0
