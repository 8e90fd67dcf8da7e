#!/usr/bin/env bash
# Builds the Debian packages as docs/installing.md says (the package preset's configuration, then
# cpack -G DEB in the build folder), all in a temporary folder; checks each package's fields and
# exactly the files it holds; runs lintian on them where it is installed, which must report no
# error; unpacks them into a scratch root (dpkg -x, never an install);
# builds the C and C++ examples against nothing but that root, through the CMake package and
# through pkg-config, and runs them and the console against the unpacked development server.
# Leaves nothing behind.
#
#   debian_test.sh CLIENT_LIBRARY SOURCE_DIR CMAKE CPACK C_COMPILER CXX_COMPILER PKG_CONFIG
#
# CLIENT_LIBRARY is shared (the package preset as it is) or static (with BUILD_SHARED_LIBS=OFF).
# Environment, from the build's targets: TARVISH_VERSION (the project's version),
# TARVISH_C_VERSION and TARVISH_C_SOVERSION (libtarvish.so), TARVISH_CLIENT_VERSION and
# TARVISH_CLIENT_SOVERSION (libtarvish-client.so); TARVISH_MULTIARCH, the folder of lib/ that
# the libraries go to; TARVISH_SHLIBDEPS, ON when dpkg-shlibdeps is installed; TARVISH_LINTIAN,
# the lintian program (empty: not installed) and TARVISH_LINTIAN_OUTPUT, the file that keeps
# what it reported.
set -euo pipefail

client_library=$1 source_dir=$2 cmake=$3 cpack=$4 cc=$5 cxx=$6 pkg_config=$7
version=$TARVISH_VERSION
# The libraries' folder, as the packages hold it.
lib=usr/lib${TARVISH_MULTIARCH:+/$TARVISH_MULTIARCH}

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
  echo "Debian package test ($client_library client library): $*" >&2
  exit 1
}

# Runs a command with its output kept in a log that is shown only when it fails.
quietly() {
  local what=$1
  shift
  "$@" >"$work/step.log" 2>&1 || { cat "$work/step.log" >&2; fail "$what failed"; }
}

# ---- Build the packages ----

build=$work/build
shared_libs=OFF
[[ $client_library == shared ]] && shared_libs=ON
maintainer="Packaging Test <packaging-test@tarvish.invalid>"
quietly "configuring with the package preset" "$cmake" -S "$source_dir" --preset package \
  -B "$build" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DBUILD_SHARED_LIBS="$shared_libs" -DTARVISH_PACKAGE_MAINTAINER="$maintainer"
quietly "building" "$cmake" --build "$build" --parallel 4
(cd "$build" && quietly "cpack -G DEB" "$cpack" -G DEB)

architecture=$(dpkg --print-architecture)
runtime=libtarvish$TARVISH_C_SOVERSION
client_runtime=libtarvish-client$TARVISH_CLIENT_SOVERSION
packages=("$runtime" libtarvish-dev tarvish-tools)
[[ $client_library == shared ]] && packages+=("$client_runtime")
made=$(cd "$build" && find . -maxdepth 1 -name '*.deb' -printf '%f\n' | sort | tr '\n' ' ')
expected_debs=$(for p in "${packages[@]}"; do echo "${p}_${version}_$architecture.deb"; done |
  sort | tr '\n' ' ')
[[ $made == "$expected_debs" ]] || fail "cpack made '$made', not '$expected_debs'"
deb() { echo "$build/${1}_${version}_$architecture.deb"; }

# ---- The control fields ----

field() { dpkg-deb -f "$(deb "$1")" "$2"; }
expect_field() {
  local package=$1 name=$2 expected=$3 actual
  actual=$(field "$package" "$name")
  [[ $actual == "$expected" ]] || fail "$package has $name '$actual', not '$expected'"
}
declare -A sections=([$runtime]=libs [$client_runtime]=libs [libtarvish-dev]=libdevel
  [tarvish-tools]=database)
for package in "${packages[@]}"; do
  expect_field "$package" Package "$package"
  expect_field "$package" Version "$version"
  expect_field "$package" Architecture "$architecture"
  expect_field "$package" Section "${sections[$package]}"
  expect_field "$package" Priority optional
  expect_field "$package" Maintainer "$maintainer"
  # A summary line, then a long description of at least one line of its own.
  description=$(field "$package" Description)
  summary=${description%%$'\n'*}
  [[ -n $summary && $description == *$'\n '?* ]] ||
    fail "$package has no summary and long description: '$description'"
  # Shown as it stands by the package tools: each line fits in 80 columns.
  if awk 'length > 80 { found = 1 } END { exit !found }' <<<"Description: $description"; then
    fail "$package has a description line over 80 columns: '$description'"
  fi
done

# The packages of this build come first, at exactly this version; then what dpkg-shlibdeps
# found, the C and C++ runtimes among it, for each package that holds a dynamic binary.
expect_depends() {
  local package=$1 ours=$2 depends system
  depends=$(field "$package" Depends)
  if [[ ${TARVISH_SHLIBDEPS:-OFF} != ON ]]; then
    [[ $depends == "$ours" ]] || fail "$package depends on '$depends', not '$ours'"
    return
  fi
  system=$depends
  if [[ -n $ours ]]; then
    [[ $depends == "$ours, "* ]] ||
      fail "$package depends on '$depends', not on '$ours' and then what dpkg-shlibdeps found"
    system=${depends#"$ours, "}
  fi
  [[ $system == *"libc6 (>= "* && $system == *"libstdc++6 (>= "* ]] ||
    fail "$package depends on '$depends': no C or C++ runtime from dpkg-shlibdeps"
}
expect_depends "$runtime" ""
if [[ $client_library == shared ]]; then
  # The console needs the C++ library's runtime package, never the development package.
  expect_depends "$client_runtime" ""
  expect_depends tarvish-tools "$client_runtime (= $version)"
  dev_depends_expected="$client_runtime (= $version), $runtime (= $version)"
else
  expect_depends tarvish-tools ""
  dev_depends_expected="$runtime (= $version)"
fi
# Nothing in the development package is linked dynamically: the runtime packages are all it
# needs, and OpenSSL's development files when the packages are built with TLS (a static C++
# library links libssl, the CMake package looks for OpenSSL).
if [[ ${TARVISH_PACKAGED_TLS:-0} == 1 ]]; then
  dev_depends_expected+=", libssl-dev"
fi
dev_depends=$(field libtarvish-dev Depends)
[[ $dev_depends == "$dev_depends_expected" ]] ||
  fail "libtarvish-dev depends on '$dev_depends', not '$dev_depends_expected'"

# The shlibs file tells the packages built against a library which package holds it; the
# trigger runs ldconfig once when the library is installed or removed.
expect_library_control() {
  local package=$1 library=$2 soversion=$3 shlibs triggers
  shlibs=$(dpkg-deb -I "$(deb "$package")" shlibs)
  [[ $shlibs == "$library $soversion $package (>= $version)" ]] ||
    fail "$package has the shlibs '$shlibs'"
  triggers=$(dpkg-deb -I "$(deb "$package")" triggers)
  [[ $triggers == "activate-noawait ldconfig" ]] || fail "$package has the triggers '$triggers'"
}
expect_library_control "$runtime" libtarvish "$TARVISH_C_SOVERSION"
if [[ $client_library == shared ]]; then
  expect_library_control "$client_runtime" libtarvish-client "$TARVISH_CLIENT_SOVERSION"
fi

# ---- lintian, where it is installed: no error ----

# A report of an earlier run must not stand for this one.
[[ -z ${TARVISH_LINTIAN_OUTPUT:-} ]] || rm -f "$TARVISH_LINTIAN_OUTPUT"
if [[ -z ${TARVISH_LINTIAN:-} ]]; then
  echo "lintian is not installed: the packages were not checked by it"
else
  lintian_status=0
  (cd "$build" && "$TARVISH_LINTIAN" --tag-display-limit 0 --fail-on error \
    ./*.deb) >"$work/lintian.txt" 2>&1 || lintian_status=$?
  # lintian says that it runs as root; that is no finding about the packages.
  grep -v '^running with root privileges is not recommended!$' "$work/lintian.txt" \
    >"$work/lintian-findings.txt" || true
  if [[ -n ${TARVISH_LINTIAN_OUTPUT:-} ]]; then
    cp "$work/lintian-findings.txt" "$TARVISH_LINTIAN_OUTPUT"
  fi
  if [[ $lintian_status != 0 ]]; then
    cat "$work/lintian-findings.txt" >&2
    fail "lintian reported errors (status $lintian_status)"
  fi
fi

# ---- Exactly the files each package holds ----

c_library=libtarvish.so
client_library_file=libtarvish-client.so
# Every package holds its copyright file and changelog.
docs() { echo "usr/share/doc/$1/copyright" "usr/share/doc/$1/changelog.gz"; }
runtime_files=(
  "$lib/$c_library.$TARVISH_C_SOVERSION -> $c_library.$TARVISH_C_VERSION"
  "$lib/$c_library.$TARVISH_C_VERSION" $(docs "$runtime"))
# The public headers are the files of the two include folders.
mapfile -t headers < <(cd "$source_dir/client/include" &&
  find tarvish -type f -printf 'usr/include/%p\n')
dev_files=(
  "${headers[@]}" usr/include/tarvish.h
  "$lib/$c_library -> $c_library.$TARVISH_C_SOVERSION"
  "$lib/cmake/tarvish/tarvishConfig.cmake" "$lib/cmake/tarvish/tarvishConfigVersion.cmake"
  "$lib/cmake/tarvish/tarvishTargets.cmake" "$lib/cmake/tarvish/tarvishTargets-release.cmake"
  "$lib/pkgconfig/tarvish.pc" "$lib/pkgconfig/tarvish-client.pc" $(docs libtarvish-dev))
if [[ $client_library == shared ]]; then
  client_soname=$client_library_file.$TARVISH_CLIENT_SOVERSION
  client_real=$client_library_file.$TARVISH_CLIENT_VERSION
  dev_files+=("$lib/$client_library_file -> $client_soname")
  client_runtime_files=(
    "$lib/$client_soname -> $client_real" "$lib/$client_real" $(docs "$client_runtime"))
else
  dev_files+=("$lib/libtarvish-client.a")
fi
tools_files=(usr/bin/TarvishClient usr/bin/tarvish-devserver
  usr/share/man/man1/TarvishClient.1.gz usr/share/man/man1/tarvish-devserver.1.gz
  $(docs tarvish-tools))

# Prints each entry of a list of files and the folders above them, sorted.
with_folders() {
  local entry path
  for entry in "$@"; do
    path=${entry%% -> *}
    echo "./$entry"
    while [[ $path == */* ]]; do
      path=${path%/*}
      echo "./$path/"
    done
  done | sort -u
}
# Owned by root; programs and folders rwxr-xr-x, other files rw-r--r--, links lrwxrwxrwx.
expect_contents() {
  local package=$1 listing
  shift
  listing=$(dpkg -c "$(deb "$package")")
  diff -u <(with_folders "$@") \
    <(awk '{ $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }' <<<"$listing" | sort) ||
    fail "$package does not hold exactly its files (- expected, + held)"
  awk '{
         mode = "-rw-r--r--"
         if (/^d/) mode = "drwxr-xr-x"
         else if (/^l/) mode = "lrwxrwxrwx"
         else if ($6 ~ /^\.\/usr\/bin\//) mode = "-rwxr-xr-x"
       }
       $1 != mode || $2 != "root/root"' <<<"$listing" >"$work/modes"
  [[ ! -s $work/modes ]] || fail "$package has wrong owners or modes: $(cat "$work/modes")"
}
expect_contents "$runtime" "${runtime_files[@]}"
expect_contents libtarvish-dev "${dev_files[@]}"
expect_contents tarvish-tools "${tools_files[@]}"
if [[ $client_library == shared ]]; then
  expect_contents "$client_runtime" "${client_runtime_files[@]}"
fi

# The copyright file holds the licence of the tree.
copyright=$(dpkg-deb --fsys-tarfile "$(deb tarvish-tools)" |
  tar -xOf - ./usr/share/doc/tarvish-tools/copyright)
grep -q '^License: Expat$' <<<"$copyright" || fail "the copyright file names no Expat licence"
grep -qF ' THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR' \
  <<<"$copyright" || fail "the copyright file lacks the text of LICENSE: $copyright"

# ---- Unpack, build the examples against the unpacked files only, run them ----

root=$work/root
for package in "${packages[@]}"; do
  dpkg -x "$(deb "$package")" "$root"
done
usr=$root/usr

native_examples=$source_dir/native/examples
client_examples=$source_dir/client/examples

# Through find_package(tarvish), which must find the unpacked package and nothing else.
build_cmake_example() {
  local name=$1 dir=$2 found
  quietly "find_package(tarvish) for the $name example" "$cmake" -S "$dir" -B "$work/$name" \
    -DCMAKE_PREFIX_PATH="$usr" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
    -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF -DCMAKE_CXX_COMPILER="$cxx"
  found=$(sed -n 's/^tarvish_DIR:PATH=//p' "$work/$name/CMakeCache.txt")
  [[ $found == "$root/$lib/cmake/tarvish" ]] || fail "the $name example found tarvish in '$found'"
  quietly "building the $name example" "$cmake" --build "$work/$name"
}
build_cmake_example c_interface "$native_examples"
build_cmake_example client "$client_examples"

# Through pkg-config, which looks at the unpacked files alone, and at the system's for the
# OpenSSL files that the development package depends on when built with TLS.
export PKG_CONFIG_LIBDIR=$root/$lib/pkgconfig
if [[ ${TARVISH_PACKAGED_TLS:-0} == 1 ]]; then
  PKG_CONFIG_LIBDIR+=:/$lib/pkgconfig
fi
unset PKG_CONFIG_PATH
# shellcheck disable=SC2046  # the flags are meant to split into words
quietly "building the C example" "$cc" -std=c99 -Wall -Wextra -Werror -pedantic \
  "$native_examples/example.c" $("$pkg_config" --cflags --libs tarvish) -o "$work/example_c"
# shellcheck disable=SC2046
quietly "building the C++ example" "$cxx" -std=c++20 -Wall -Wextra -Werror -pedantic \
  "$client_examples/example.cpp" $("$pkg_config" --cflags --libs tarvish-client) \
  -o "$work/example_client"

# The unpacked development server, on a free port (its first line of output).
coproc SERVER { exec "$usr/bin/tarvish-devserver" --port 0; }
# shellcheck disable=SC2153  # SERVER_PID is set by coproc
server_pid=$SERVER_PID
read -r port <&"${SERVER[0]}" || fail "the unpacked development server did not start"

# Fails unless each library of ours that a program loads is an unpacked one.
expect_unpacked_libraries() {
  local name=$1 program=$2 library arrow path rest
  while read -r library arrow path rest; do
    [[ $arrow == "=>" && $(readlink -f "$path") == "$root/$lib/"* ]] ||
      fail "the $name program loads $library $arrow $path $rest"
  done < <(ldd "$program" | grep libtarvish || true)
}

# Runs a program against the server and compares what it printed.
run() {
  local name=$1 expected=$2 program=$3
  expect_unpacked_libraries "$name" "$program"
  "$program" 127.0.0.1 "$port" >"$work/$name.out" || fail "the $name program failed"
  diff -u "$expected" "$work/$name.out" || fail "the $name program printed something else"
}
run c_interface_cmake "$native_examples/expected_output.txt" "$work/c_interface/example"
run client_cmake "$client_examples/expected_output.txt" "$work/client/example"
export LD_LIBRARY_PATH=$root/$lib
run c_pkg_config "$native_examples/expected_output.txt" "$work/example_c"
run client_pkg_config "$client_examples/expected_output.txt" "$work/example_client"

# The unpacked console, which an install would let find its libraries (if any of ours) in the
# system's library folder: it carries no search path of its own.
if "${READELF:-readelf}" -d "$usr/bin/TarvishClient" | grep -qE '\((RPATH|RUNPATH)\)'; then
  fail "the console carries a library search path"
fi
expect_unpacked_libraries console "$usr/bin/TarvishClient"
console_output=$("$usr/bin/TarvishClient" -h 127.0.0.1 -p "$port" -c "SET packaged yes" \
  -c "RPUSH unpacked a b" </dev/null) || fail "the unpacked console failed"
[[ $console_output == $'+OK\n:2' ]] || fail "the unpacked console printed '$console_output'"
unset LD_LIBRARY_PATH

echo "Debian package test ($client_library client library): built, unpacked, used"
