#!/usr/bin/env bash
# Runs clang-tidy with the root .clang-tidy over every source of client/, native/ and cli/ that
# the build compiles, and exits non-zero on any finding.
#
#   scripts/tidy.sh              uses build/tidy, configured here (clang, no tests) when needed
#   scripts/tidy.sh BUILD_DIR    uses the compile_commands.json of an existing build directory
#
# Headers of those directories are checked through the sources that include them.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"

tidy="$(command -v clang-tidy-14 || command -v clang-tidy || true)"
if [ -z "$tidy" ]; then
  echo "clang-tidy is not installed (Debian: apt-get install clang-tidy)" >&2
  exit 2
fi

build_dir="${1:-build/tidy}"
if [ ! -f "$build_dir/compile_commands.json" ]; then
  cmake -S . -B "$build_dir" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=Debug -DTARVISH_BUILD_TESTS=OFF -DTARVISH_BUILD_BENCHMARKS=OFF >/dev/null
fi

# The compiled sources of the three directories, as compile_commands.json names them.
mapfile -t sources < <(python3 - "$build_dir/compile_commands.json" "$root" <<'PY'
import json, os, sys
root = sys.argv[2]
seen = set()
for entry in json.load(open(sys.argv[1])):
    path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
    relative = os.path.relpath(path, root)
    if relative.split(os.sep)[0] in ("client", "native", "cli") and relative not in seen:
        seen.add(relative)
        print(relative)
PY
)
if [ "${#sources[@]}" -eq 0 ]; then
  echo "no sources of client/, native/ or cli/ in $build_dir/compile_commands.json" >&2
  exit 1
fi

echo "== clang-tidy on ${#sources[@]} sources ($("$tidy" --version | sed -n 's/.*LLVM version //p'))"
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
status=0
printf '%s\n' "${sources[@]}" |
  xargs -P "$(nproc)" -n 1 "$tidy" -p "$build_dir" --quiet >"$log" 2>&1 || status=$?
# clang reports how many diagnostics it suppressed in system headers; that is not a finding.
grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$' "$log" || true
if [ "$status" -ne 0 ]; then
  echo "clang-tidy found problems" >&2
  exit 1
fi
echo "clang-tidy: clean"
