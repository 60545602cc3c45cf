#!/usr/bin/env bash
# Runs every target of a fuzz build (default build-fuzz/) for a bounded time, each on a copy of its seed
# corpus in fuzz/corpus/<name> and with fuzz/<name>.dict when there is one, and prints the executions per
# target. A crash, a hang (a run over 10 s), memory over 2 GB or a sanitizer report fails the script; the
# input that caused it is kept in <build>/fuzz-artifacts.
#   FUZZ_SECONDS: time per target (default 60).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-fuzz}
seconds=${FUZZ_SECONDS:-60}
artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"

# Targets write their inputs to scratch files; on a memory file system fsync costs nothing.
scratch_parent=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && scratch_parent=/dev/shm
work=$(mktemp -d "$scratch_parent/tesvu5fuzz-run.XXXXXX")
trap 'rm -rf "$work"' EXIT

shopt -s nullglob
targets=("$build"/fuzz/*_fuzz)
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz targets in $build/fuzz" >&2
  exit 1
fi

status=0
for exe in "${targets[@]}"; do
  name=$(basename "$exe" _fuzz)
  corpus="$work/corpus-$name"
  cp -r "fuzz/corpus/$name" "$corpus"
  args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
        -artifact_prefix="$artifacts/$name-")
  [ -f "fuzz/$name.dict" ] && args+=(-dict="fuzz/$name.dict")
  log="$work/$name.log"
  result=ok
  if ! TMPDIR="$work" ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
      "$exe" "${args[@]}" "$corpus" >"$log" 2>&1; then
    result=FAILED
    status=1
    tail -n 80 "$log"
  fi
  execs=$(awk '/stat::number_of_executed_units:/ {print $2; exit}' "$log")
  echo "fuzz $name: ${execs:-?} executions in ${seconds} s: $result"
done
exit $status
