#!/usr/bin/env bash
# Builds the benchmarks and runs every case under Wine: Google Benchmark's JSON goes to
# build/bench/results.json, one row per comparison to build/bench/ratios.csv, and the
# same table to the screen.
#   --smoke       two repetitions, short runs and at most 2 other threads in the enable
#                 cases, into build/bench/smoke, then a check that the table is whole (the
#                 test suite's pass; its numbers mean nothing)
#   --no-build    runs what is built
# BENCH_REPETITIONS (5) sets the repetitions of the timed cases.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${BUILD_DIR:-$root/build}"
smoke=0 build_first=1
for arg in "$@"; do
  case "$arg" in
    --smoke) smoke=1 ;;
    --no-build) build_first=0 ;;
    *) echo "bench.sh: unknown argument $arg" >&2; exit 2 ;;
  esac
done

if [ $build_first -eq 1 ]; then
  "$root/scripts/setup.sh"
  cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j"$(nproc)" --target hook_bench plugin_bench attach_bench
fi

bench="$build/bench"
out="$bench"
repetitions="${BENCH_REPETITIONS:-5}"
timing=() few=()
if [ $smoke -eq 1 ]; then
  out="$bench/smoke"
  repetitions=2
  timing=(--benchmark_min_time=0.01)
  few=(--few_threads)
fi
mkdir -p "$out"
rm -rf "$bench/attach"  # the copies of the DLLs an earlier run attached

export WINEPREFIX="${WINEPREFIX:-$root/.deps/wineprefix}" WINEDEBUG="${WINEDEBUG:--all}"
# Aggregates (median, mean, spread) from the library; each repetition interleaved at random
# with every other case's, so a plug-in case and its reference share the machine's load.
run() { # program, JSON name, extra flags
  local program=$1 name=$2; shift 2
  echo "bench.sh: $program $*" >&2
  (cd "$bench" && wine "$program.exe" --benchmark_out="$out/$name.json" --benchmark_out_format=json \
    --benchmark_counters_tabular=true "$@" </dev/null)
}
interleaved=(--benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true "${timing[@]}")
run hook_bench hook "${interleaved[@]}" "${few[@]}"
run plugin_bench plugin --benchmark_filter=-allocations "${interleaved[@]}"
# Apart: the counting hook on the heap slows every allocation in its process.
run plugin_bench allocations --benchmark_filter=allocations
run attach_bench attach "${interleaved[@]}"

echo
python3 "$root/scripts/bench_table.py" "$out" "$build/game/DARIDodadir.asi" \
  "$out/hook.json" "$out/plugin.json" "$out/allocations.json" "$out/attach.json"
[ $smoke -eq 0 ] || python3 "$root/scripts/bench_table.py" --check "$out/ratios.csv"
