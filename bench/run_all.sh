#!/usr/bin/env bash
# Builds the release preset, runs every benchmark of the project and prints one table of the
# figures. Each benchmark program starts its own development server on a free loopback port and
# stops it when it ends, so nothing needs to be running beforehand and nothing is left behind.
#
#   bash bench/run_all.sh                        # build in build/release
#   bash bench/run_all.sh -- --benchmark_repetitions=5   # extra Google Benchmark flags
#   TARVISH_BENCH_BUILD_DIR=build/other bash bench/run_all.sh
#   TARVISH_BUILD_JOBS=4 bash bench/run_all.sh        # at most 4 build jobs
#
# The JSON and console output of each program stay in <build>/bench-results, with the
# instruction counts of bench/instructions (instructions.json, the callgrind files).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TARVISH_BENCH_BUILD_DIR:-$root/build/release}
case $build in /*) ;; *) build=$root/$build ;; esac
extra=()
if [[ ${1:-} == "--" ]]; then
  shift
  extra=("$@")
elif [[ $# -gt 0 ]]; then
  echo "usage: bash bench/run_all.sh [-- GOOGLE-BENCHMARK-FLAGS...]" >&2
  exit 2
fi

# Every executable that bench/CMakeLists.txt declares with tarvish_add_benchmark or
# tarvish_add_server_benchmark.
mapfile -t benchmarks < <(sed -n 's/^tarvish_add_\(server_\)\{0,1\}benchmark(\([A-Za-z0-9_]*\).*/\2/p' \
  "$root/bench/CMakeLists.txt")
if [[ ${#benchmarks[@]} -eq 0 ]]; then
  echo "no benchmarks found in bench/CMakeLists.txt" >&2
  exit 1
fi

# The drivers of the instruction counts (bench/instructions), when valgrind is there to run them.
counters=()
if command -v valgrind >/dev/null; then
  counters=(instruction_sink instruction_driver_cpp instruction_driver_c)
fi

echo "== Building ${benchmarks[*]} ${counters[*]} (release) in $build" >&2
(cd "$root" && cmake --preset release -B "$build" >/dev/null)
cmake --build "$build" --parallel "${TARVISH_BUILD_JOBS:-$(nproc)}" --target tarvish-devserver "${benchmarks[@]}" \
  "${counters[@]}" >/dev/null

results=$build/bench-results
rm -rf "$results"
mkdir -p "$results"
for name in "${benchmarks[@]}"; do
  echo "== Running $name" >&2
  if ! "$build/bench/$name" --benchmark_out="$results/$name.json" --benchmark_out_format=json \
    "${extra[@]}" >"$results/$name.txt" 2>&1; then
    cat "$results/$name.txt" >&2
    echo "$name failed" >&2
    exit 1
  fi
done

if [[ ${#counters[@]} -gt 0 ]]; then
  echo "== Counting instructions per operation (callgrind)" >&2
  if ! python3 "$root/bench/instructions/count.py" "$build" "$results" \
    >"$results/instructions.txt" 2>&1; then
    cat "$results/instructions.txt" >&2
    echo "instruction counts failed" >&2
    exit 1
  fi
else
  echo "== valgrind not found: no instruction counts" >&2
fi

echo
echo "Benchmarks of $(date -u +%F), $(nproc) cores ($(sed -n 's/^model name[[:space:]]*: //p' \
  /proc/cpuinfo | head -n 1)), release build:"
echo
python3 "$root/bench/summarize.py" "$results"
