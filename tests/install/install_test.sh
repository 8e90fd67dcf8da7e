#!/usr/bin/env bash
# Uses the libraries as an outside project would and runs the example programs against a
# development server. Leaves nothing behind.
#
#   install_test.sh MODE SOURCE_DIR BUILD_DIR CMAKE C_COMPILER CXX_COMPILER DEVSERVER [TOOL]
#
# MODE is one of
#   package       cmake --install into a temporary prefix, check exactly what was installed,
#                 build the C interface example and the C++ class example through
#                 find_package(tarvish) and run them against the installed tarvish-devserver;
#   pkg-config    the same two examples through pkg-config (TOOL: the pkg-config program);
#   python        the Python example through ctypes against the installed library (TOOL: python);
#   subdirectory  an application that adds the source tree with add_subdirectory, with
#                 GoogleTest and Google Benchmark made unavailable and the client library
#                 shared; checks its SONAME and that it exports the public interface only
#                 (TOOL: nm; READELF in the environment), and that its cmake --install installs
#                 nothing of the tree's unless it turns TARVISH_INSTALL on.
#
# Environment: TARVISH_CLIENT_SHARED, ON when the build's client library is shared;
# TARVISH_CONSUMER_FLAGS, extra compiler and linker flags for the consumers (the
# sanitizers of a sanitized build); TARVISH_SANITIZE, the sanitizers for a tree built by the
# consumer; TARVISH_PYTHON_PRELOAD, LD_PRELOAD for Python (a sanitizer runtime).
set -euo pipefail

mode=$1 source_dir=$2 build_dir=$3 cmake=$4 cc=$5 cxx=$6 devserver=$7 tool=${8:-}
consumer_flags=${TARVISH_CONSUMER_FLAGS:-}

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
  echo "install test ($mode): $*" >&2
  exit 1
}

# Runs a command with its output kept in a log that is shown only when it fails.
quietly() {
  local what=$1
  shift
  "$@" >"$work/step.log" 2>&1 || { cat "$work/step.log" >&2; fail "$what failed"; }
}

prefix=$work/prefix
install_tree() {
  quietly "cmake --install" "$cmake" --install "$build_dir" --prefix "$prefix"
}

# A development server on a free port; its first line of output is the port.
start_server() {
  coproc SERVER { exec "$1" --port 0; }
  server_pid=$SERVER_PID
  read -r port <&"${SERVER[0]}" || fail "the development server did not start"
}

# Runs an example program against the server and compares what it printed.
run() {
  local name=$1 expected=$2
  shift 2
  "$@" 127.0.0.1 "$port" >"$work/$name.out" || fail "the $name example failed"
  diff -u "$expected" "$work/$name.out" || fail "the $name example printed something else"
}

native_examples=$source_dir/native/examples
client_examples=$source_dir/client/examples

# Configures and builds an example project with CMake against the installed prefix.
build_cmake_example() {
  local name=$1 dir=$2
  quietly "find_package(tarvish) for the $name example" "$cmake" -S "$dir" -B "$work/$name" \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_CXX_FLAGS="$consumer_flags" -DCMAKE_EXE_LINKER_FLAGS="$consumer_flags"
  quietly "building the $name example" "$cmake" --build "$work/$name"
}

case $mode in
  package)
    install_tree
    # Exactly the public headers, nothing of the libraries' internals.
    expected_files=(
      bin/TarvishClient bin/tarvish-devserver
      include/tarvish.h include/tarvish/ConnectionSettings.h include/tarvish/ElementSink.h
      include/tarvish/Errors.h include/tarvish/Export.h
      include/tarvish/FieldMap.h include/tarvish/Reply.h include/tarvish/TarvishClient.h
      include/tarvish/TextRules.h
      include/tarvish/ValueBlock.h
      lib/cmake/tarvish/tarvishConfig.cmake lib/cmake/tarvish/tarvishConfigVersion.cmake
      lib/libtarvish.so lib/libtarvish.so.1
      lib/pkgconfig/tarvish-client.pc lib/pkgconfig/tarvish.pc
      share/man/man1/TarvishClient.1.gz share/man/man1/tarvish-devserver.1.gz)
    if [[ ${TARVISH_CLIENT_SHARED:-OFF} == ON ]]; then
      expected_files+=(lib/libtarvish-client.so lib/libtarvish-client.so.2)
    else
      expected_files+=(lib/libtarvish-client.a)
    fi
    for file in "${expected_files[@]}"; do
      [[ -e $prefix/$file ]] || fail "$file was not installed"
    done
    headers=$(cd "$prefix/include" && find . -type f | sort | tr '\n' ' ')
    [[ $headers == "./tarvish.h ./tarvish/ConnectionSettings.h ./tarvish/ElementSink.h ./tarvish/Errors.h ./tarvish/Export.h ./tarvish/FieldMap.h ./tarvish/Reply.h ./tarvish/TarvishClient.h ./tarvish/TextRules.h ./tarvish/ValueBlock.h " ]] ||
      fail "the installed headers are not exactly the public ones: $headers"

    build_cmake_example c_interface "$native_examples"
    build_cmake_example client "$client_examples"
    # The installed development server is the one the examples talk to.
    start_server "$prefix/bin/tarvish-devserver"
    # Each program was linked by CMake with the library's place built in.
    run c_interface "$native_examples/expected_output.txt" "$work/c_interface/example"
    run client "$client_examples/expected_output.txt" "$work/client/example"
    ;;

  pkg-config)
    install_tree
    export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
    # shellcheck disable=SC2046,SC2086  # the flags are meant to split into words
    quietly "building the C example" "$cc" -std=c99 -Wall -Wextra -Werror -pedantic \
      $consumer_flags "$native_examples/example.c" $("$tool" --cflags --libs tarvish) \
      -o "$work/example_c"
    # shellcheck disable=SC2046,SC2086
    quietly "building the C++ example" "$cxx" -std=c++20 -Wall -Wextra -Werror -pedantic \
      $consumer_flags "$client_examples/example.cpp" $("$tool" --cflags --libs tarvish-client) \
      -o "$work/example_client"
    start_server "$devserver"
    # The programs find the installed shared libraries as any program would, through the
    # loader's path.
    LD_LIBRARY_PATH=$prefix/lib run c "$native_examples/expected_output.txt" "$work/example_c"
    LD_LIBRARY_PATH=$prefix/lib run client "$client_examples/expected_output.txt" \
      "$work/example_client"
    ;;

  python)
    install_tree
    start_server "$devserver"
    LD_LIBRARY_PATH=$prefix/lib LD_PRELOAD=${TARVISH_PYTHON_PRELOAD:-} \
      run python "$native_examples/expected_output.txt" "$tool" "$native_examples/example.py"
    ;;

  subdirectory)
    consumer=$source_dir/tests/install/subdirectory
    quietly "configuring the add_subdirectory consumer" "$cmake" -S "$consumer" -B "$work/app" \
      -DTARVISH_SOURCE_DIR="$source_dir" -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
      -DBUILD_SHARED_LIBS=ON -DTARVISH_SANITIZE="${TARVISH_SANITIZE:-}" \
      -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
      -DCMAKE_CXX_FLAGS="$consumer_flags" -DCMAKE_EXE_LINKER_FLAGS="$consumer_flags"
    quietly "building the add_subdirectory consumer" "$cmake" --build "$work/app" --parallel 4
    library=$work/app/tarvish/client/libtarvish-client.so
    [[ -e $library ]] || fail "no shared client library was built"
    soname=$("${READELF:-readelf}" -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
    [[ $soname == libtarvish-client.so.2 ]] || fail "the SONAME is '$soname'"
    # The exported symbols of ours are exactly the public headers': the name that follows the
    # namespace in each mangled name (_ZN7tarvish13TarvishClient..., _ZTVN7tarvish...) is one
    # that a public header marks TARVISH_CLIENT_API, every such name is exported, and a member
    # of TarvishClient is one that its header declares above "private:" (so nothing of its
    # implementation, TarvishClient::Impl, is exported).
    headers=$source_dir/client/include/tarvish
    mapfile -t public_names < <(sed -n -E \
      -e 's/.*(class|struct) TARVISH_CLIENT_API ([A-Za-z_0-9]+).*/\2/p' \
      -e 's/^TARVISH_CLIENT_API .*[ &*]([A-Za-z_0-9]+)\(.*/\1/p' "$headers"/*.h | sort -u)
    ((${#public_names[@]} > 10)) || fail "the public headers name too few exported names"
    public=" ${public_names[*]} "
    class_public=$(sed '/^ private:/,$d' "$headers/TarvishClient.h")
    internal="" ours=0 seen=" "
    while read -r symbol; do
      [[ $symbol =~ ^_Z(T[VIS])?N[rVK]*7tarvish([0-9]+)(.*)$ ]] || continue
      name=${BASH_REMATCH[3]:0:${BASH_REMATCH[2]}}
      rest=${BASH_REMATCH[3]:${BASH_REMATCH[2]}}
      ours=$((ours + 1))
      seen+="$name "
      if [[ $public != *" $name "* ]]; then
        internal+=" $symbol"
      elif [[ $name == TarvishClient && $rest =~ ^([0-9]+)(.*)$ ]]; then
        member=${BASH_REMATCH[2]:0:${BASH_REMATCH[1]}}
        grep -qE "[ ~]$member(\(| = )" <<<"$class_public" || internal+=" $symbol"
      fi
    done < <("$tool" -D --defined-only "$library" | awk '{print $3}')
    ((ours > 0)) || fail "the library exports nothing of the client"
    [[ -z $internal ]] || fail "internals are exported:$internal"
    for name in "${public_names[@]}"; do
      [[ $seen == *" $name "* ]] || fail "$name is declared TARVISH_CLIENT_API but not exported"
    done
    start_server "$devserver"
    run subdirectory "$client_examples/expected_output.txt" "$work/app/example"

    # The application's install holds its own program and nothing of the tree's...
    quietly "installing the add_subdirectory consumer" "$cmake" --install "$work/app" \
      --prefix "$work/app-prefix"
    installed=$(cd "$work/app-prefix" && find . -type f -o -type l | sort | tr '\n' ' ')
    [[ $installed == "./bin/example " ]] ||
      fail "the consumer's install holds more than its program: $installed"
    # ...until it asks for the tree's files with TARVISH_INSTALL.
    quietly "configuring the consumer with TARVISH_INSTALL" "$cmake" "$work/app" -DTARVISH_INSTALL=ON
    quietly "building the consumer with TARVISH_INSTALL" "$cmake" --build "$work/app" --parallel 4
    quietly "installing the consumer with TARVISH_INSTALL" "$cmake" --install "$work/app" \
      --prefix "$work/app-prefix-all"
    for file in bin/example bin/TarvishClient bin/tarvish-devserver include/tarvish.h \
      include/tarvish/TarvishClient.h lib/libtarvish.so lib/libtarvish-client.so \
      lib/cmake/tarvish/tarvishConfig.cmake lib/pkgconfig/tarvish.pc \
      share/man/man1/TarvishClient.1.gz; do
      [[ -e $work/app-prefix-all/$file ]] || fail "TARVISH_INSTALL=ON did not install $file"
    done
    ;;

  *)
    fail "unknown mode"
    ;;
esac
echo "install test ($mode): the consumers built and ran"
