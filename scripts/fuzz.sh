#!/usr/bin/env bash
# Builds the fuzz targets and runs each one for a bounded time, several at once (up to the number
# of cores). Every run starts from a scratch copy of the target's seed corpus under the build
# directory, so the tree stays clean. Exits non-zero when any target reports a finding: a crash,
# a sanitizer report, a broken invariant, a leak, a time-out or running out of memory.
#
#   scripts/fuzz.sh                  every target for 60 seconds (the CI smoke run)
#   scripts/fuzz.sh 600              every target for 10 minutes
#   scripts/fuzz.sh 120 utf8 ...     only the named targets (fuzz_<name>)
#
# TARVISH_FUZZ_BUILD_DIR names an already configured build directory to use instead of the fuzz
# preset's build/fuzz (it is built, not configured).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
[ "$#" -gt 0 ] && shift
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -eq 0 ]; then
  echo "usage: $0 [seconds-per-target] [target...]" >&2
  exit 2
fi

build_dir="${TARVISH_FUZZ_BUILD_DIR:-}"
if [ -z "$build_dir" ]; then
  build_dir=build/fuzz
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz
else
  cmake --build "$build_dir" -j "$(nproc)"
fi

# The fuzz targets combine the include paths of several folders, which the test suite's build
# does not compile: no header name may stand in two of them.
cmake -DSOURCE_DIR="$PWD" -DBUILD_DIR="$build_dir" -P tests/layering/CheckHeaderNames.cmake

targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then
  for binary in "$build_dir"/fuzz/fuzz_*; do
    [ -f "$binary" ] && [ -x "$binary" ] && targets+=("${binary##*/fuzz_}")
  done
fi
if [ "${#targets[@]}" -eq 0 ]; then
  echo "no fuzz targets found in $build_dir/fuzz" >&2
  exit 1
fi

work="$build_dir/fuzz-runs/$(date +%Y%m%d-%H%M%S)"
mkdir -p "$work"
jobs="$(nproc)"

# One target: a fresh corpus copy (and its dictionary of meaningful tokens, if it has one);
# findings are written next to its log.
run_target() {
  local name="$1" dir="$work/$1"
  mkdir -p "$dir/corpus"
  if [ -d "fuzz/corpus/$name" ]; then
    cp -R "fuzz/corpus/$name/." "$dir/corpus/"
  fi
  local options=()
  [ -f "fuzz/$name.dict" ] && options+=("-dict=fuzz/$name.dict")
  local status=0 start="$SECONDS"
  "$build_dir/fuzz/fuzz_$name" "$dir/corpus" "${options[@]}" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
    -print_final_stats=1 -artifact_prefix="$dir/" >"$dir/log" 2>&1 || status=$?
  echo "$((SECONDS - start))" >"$dir/seconds"
  echo "$status" >"$dir/status"
}

echo "== Fuzzing ${#targets[@]} targets for $seconds s each, $jobs at a time; runs in $work"
for name in "${targets[@]}"; do
  if [ ! -x "$build_dir/fuzz/fuzz_$name" ]; then
    echo "no such target: fuzz_$name" >&2
    exit 2
  fi
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_target "$name" &
done
wait

failed=0
printf '%-24s %12s %8s  %s\n' target executions seconds result
for name in "${targets[@]}"; do
  dir="$work/$name"
  status="$(cat "$dir/status" 2>/dev/null || echo 99)"
  executions="$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -n 1)"
  elapsed="$(cat "$dir/seconds" 2>/dev/null || echo '?')"
  if [ "$status" -eq 0 ]; then
    result=ok
  else
    result="FINDING (exit $status), log $dir/log"
    failed=1
  fi
  printf '%-24s %12s %8s  %s\n' "fuzz_$name" "${executions:-?}" "$elapsed" "$result"
done

if [ "$failed" -ne 0 ]; then
  for name in "${targets[@]}"; do
    dir="$work/$name"
    [ "$(cat "$dir/status" 2>/dev/null || echo 99)" -eq 0 ] && continue
    echo
    echo "== fuzz_$name"
    grep -E 'ERROR|broken invariant|SUMMARY|Test unit written' "$dir/log" | head -n 20 || true
    for artifact in "$dir"/crash-* "$dir"/leak-* "$dir"/timeout-* "$dir"/oom-*; do
      [ -e "$artifact" ] && echo "reproduce: $build_dir/fuzz/fuzz_$name $artifact"
    done
  done
  exit 1
fi
