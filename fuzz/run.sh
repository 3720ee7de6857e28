#!/usr/bin/env bash
# fuzz/run.sh: one fuzzing campaign of one target, and its execution count.
#
#   fuzz/run.sh <fuzz-build> <target> [total-runs] [jobs] [libFuzzer options...]
#
# Runs <fuzz-build>/bin/fuzz_<target> (a build configured with -DKORVO_FUZZ=ON
# and clang, see docs/fuzzing.md) in <jobs> parallel jobs (default 8) until
# <total-runs> executions (default 10 000 000) are done between them, starting
# from the committed corpus and regression seeds.  The grown corpus goes to
# <fuzz-build>/work/<target>/corpus, findings (crash-*, leak-*, timeout-*,
# oom-*) to <fuzz-build>/work/<target>/artifacts, the jobs' logs beside them.
# At the end it prints the executions of all jobs together and the number of
# findings, and exits non-zero when there was one.
#
# The bounds that make a finding: an input taking more than 10 s (-timeout),
# more than 2048 MB resident (-rss_limit_mb) or a single allocation of more
# than 1024 MB (-malloc_limit_mb); ASan and UBSan report the rest (memory
# errors, leaks, undefined behaviour, stack overflow from deep recursion).
# The option targets run as on a machine that refuses single allocations
# beyond 1000 MiB (their __asan_default_options): a command line may ask for
# any number of nodes or modes, and a failed allocation is one of the
# readers' documented refusals.  Further options go to libFuzzer
# after these and override them.
set -uo pipefail
if [ $# -lt 2 ]; then
  echo "usage: fuzz/run.sh <fuzz-build> <target> [total-runs] [jobs] [libFuzzer options...]" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd) || exit 1
target=$2
total=${3:-10000000}
jobs=${4:-8}
shift $(( $# < 4 ? $# : 4 ))
bin="$build/bin/fuzz_$target"
[ -x "$bin" ] || { echo "fuzz/run.sh: $bin is missing: build it first" >&2; exit 1; }

work="$build/work/$target"
mkdir -p "$work/corpus" "$work/artifacts" "$work/logs"
rm -f "$work"/logs/fuzz-*.log
seeds=()
for d in "$here/corpus/$target" "$here/regressions/$target"; do
  [ -d "$d" ] && seeds+=("$d")
done
dict=()
[ -f "$here/dict/$target.dict" ] && dict=(-dict="$here/dict/$target.dict")

limits=(-timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024)

cd "$work/logs" || exit 1
"$bin" -jobs="$jobs" -workers="$jobs" -runs=$(( (total + jobs - 1) / jobs )) \
  "${limits[@]}" -max_len=4096 -close_fd_mask=3 \
  -artifact_prefix="$work/artifacts/" "${dict[@]}" "$@" "$work/corpus" "${seeds[@]}" >/dev/null 2>&1
runs=$(grep -ho 'Done [0-9]* runs' fuzz-*.log | awk '{s += $2} END {print s + 0}')
findings=$(find "$work/artifacts" -type f | wc -l)
echo "$target: $runs executions in $jobs jobs, $findings findings (artifacts in $work/artifacts)"
[ "$findings" -eq 0 ]
