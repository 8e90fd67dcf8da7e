#!/usr/bin/env bash
# Builds the release preset's instruction-count drivers and prints the instructions and heap
# allocations per operation that callgrind counts (see count.py). bench/run_all.sh runs it
# after the other benchmarks; on its own:
#
#   bash bench/instructions/run.sh                 # build in build/release
#   TARVISH_BENCH_BUILD_DIR=build/other bash bench/instructions/run.sh
#   bash bench/instructions/run.sh --no-build      # use what is built already
#
# It ends with the figures beside their targets (bench/summarize.py --measured).
#
# The callgrind files and instructions.json stay in <build>/bench-results.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${TARVISH_BENCH_BUILD_DIR:-$root/build/release}
case $build in /*) ;; *) build=$root/$build ;; esac
if [[ ${1:-} != "--no-build" ]]; then
  if [[ $# -gt 0 ]]; then
    echo "usage: bash bench/instructions/run.sh [--no-build]" >&2
    exit 2
  fi
  echo "== Building the instruction-count drivers (release) in $build" >&2
  (cd "$root" && cmake --preset release -B "$build" >/dev/null)
  cmake --build "$build" --parallel "$(nproc)" \
    --target instruction_sink instruction_driver_cpp instruction_driver_c >/dev/null
fi
mkdir -p "$build/bench-results"
python3 "$root/bench/instructions/count.py" "$build" "$build/bench-results"
echo
python3 "$root/bench/summarize.py" --measured "$build/bench-results"
