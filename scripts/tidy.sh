#!/usr/bin/env bash
# Runs clang-tidy with the root .clang-tidy over every source of client/, native/ and cli/ that
# the build compiles, and exits non-zero on any finding.
#
#   scripts/tidy.sh              configures build/tidy (clang, no tests) and uses its commands
#   scripts/tidy.sh BUILD_DIR    uses the compile_commands.json of a configured build directory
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

if [ "$#" -gt 0 ]; then
  build_dir="$1"
  if [ ! -f "$build_dir/compile_commands.json" ]; then
    echo "$build_dir has no compile_commands.json: configure it first" >&2
    exit 2
  fi
else
  # Configured every time, so sources added since the last run are checked too.
  build_dir=build/tidy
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
# A finding in a header shows once per source that includes it: print each one once. Clang's
# count of diagnostics it suppressed in system headers is no finding and is dropped.
python3 - "$log" <<'PY'
import re, sys
start = re.compile(r"^\S.*:\d+:\d+: (warning|error): ")
generated = re.compile(r"^\d+ warnings?( and \d+ errors?)? generated\.$")
seen, block = set(), []
def flush():
    key = block[0] if block else None
    if key is not None and key not in seen:
        seen.add(key)
        print("\n".join(block))
for line in open(sys.argv[1], errors="replace").read().splitlines():
    if generated.match(line):
        continue
    if start.match(line):
        flush()
        block = [line]
    else:
        block.append(line)
flush()
PY
if [ "$status" -ne 0 ]; then
  echo "clang-tidy found problems" >&2
  exit 1
fi
echo "clang-tidy: clean"
