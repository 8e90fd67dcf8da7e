#!/usr/bin/env bash
# Installs the build into a temporary prefix, builds the example programs against it as an
# outside user would (C through pkg-config, C++ through find_package(tarvish)), and runs them
# and the Python example against a development server. Leaves nothing behind.
#
#   install_test.sh CMAKE BUILD_DIR DEVSERVER EXAMPLES_DIR C_COMPILER CXX_COMPILER PYTHON
#
# Environment: TARVISH_CONSUMER_FLAGS, extra compiler and linker flags for the examples (the
# sanitizers of a sanitized build); TARVISH_PYTHON_PRELOAD, LD_PRELOAD for Python (a sanitizer
# runtime), or "skip" where Python cannot load the library at all.
set -euo pipefail

cmake=$1 build_dir=$2 devserver=$3 examples=$4 cc=$5 cxx=$6 python=$7
consumer_flags=${TARVISH_CONSUMER_FLAGS:-}
python_preload=${TARVISH_PYTHON_PRELOAD:-}

work=$(mktemp -d)
server_pid=
cleanup() {
  if [[ -n $server_pid ]]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "install test: $*" >&2
  exit 1
}

prefix=$work/prefix
"$cmake" --install "$build_dir" --prefix "$prefix" >"$work/install.log" ||
  { cat "$work/install.log" >&2; fail "cmake --install failed"; }

for file in bin/TarvishClient include/tarvish.h lib/libtarvish.so lib/libtarvish.so.1 \
  lib/pkgconfig/tarvish.pc lib/cmake/tarvish/tarvishConfig.cmake \
  lib/cmake/tarvish/tarvishConfigVersion.cmake; do
  [[ -e $prefix/$file ]] || fail "$file was not installed"
done

# C through pkg-config. The .pc file finds its prefix from its own place.
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
# shellcheck disable=SC2046,SC2086  # the flags are meant to split into words
"$cc" -std=c99 -Wall -Wextra -Werror -pedantic $consumer_flags "$examples/example.c" \
  $(pkg-config --cflags --libs tarvish) -o "$work/example_c" || fail "the C example did not build"

# C++ through the CMake package.
"$cmake" -S "$examples" -B "$work/cpp" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_CXX_FLAGS="$consumer_flags" -DCMAKE_EXE_LINKER_FLAGS="$consumer_flags" \
  >"$work/cpp.log" 2>&1 || { cat "$work/cpp.log" >&2; fail "find_package(tarvish) failed"; }
"$cmake" --build "$work/cpp" >>"$work/cpp.log" 2>&1 ||
  { cat "$work/cpp.log" >&2; fail "the C++ example did not build"; }

# A development server on a free port; its first line of output is the port.
coproc SERVER { exec "$devserver" --port 0; }
server_pid=$SERVER_PID
read -r port <&"${SERVER[0]}" || fail "the development server did not start"

expected=$examples/expected_output.txt
run() {
  local name=$1
  shift
  "$@" 127.0.0.1 "$port" >"$work/$name.out" || fail "the $name example failed"
  diff -u "$expected" "$work/$name.out" || fail "the $name example printed something else"
}

# The C program finds the installed library as any program would, through the loader's path.
LD_LIBRARY_PATH=$prefix/lib run c "$work/example_c"
# The C++ program was linked by CMake with the library's place built in.
run cpp "$work/cpp/example"
if [[ $python_preload != skip ]]; then
  LD_LIBRARY_PATH=$prefix/lib LD_PRELOAD=$python_preload run python "$python" \
    "$examples/example.py"
fi
echo "install test: installed files, pkg-config and find_package consumers all work"
