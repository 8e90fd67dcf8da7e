# Proves that nothing outside client/ reaches the client library's internal headers: only
# <tarvish/...> (client/include/tarvish) is public. Two checks (and a third, that the functions
# of the public headers are exported):
#
# 1. Every #include of every source and header outside client/ (and of the public headers and
#    the examples) is read: naming a header of client/ other than a public one fails, whether by
#    a path ("client/Socket.h", "../client/Utf8.h") or by its bare name. The tests of the
#    internals (the directories in INTERNAL_TEST_DIRS, whose targets link
#    tarvish_client_internal) may use the bare names.
# 2. For every file that the build compiles for a target outside client/ and those directories,
#    the include path it was compiled with (from compile_commands.json) is tried with the
#    preprocessor: each
#    internal header must be out of reach, by bare name and as client/<name>, while the public
#    headers must compile with the console's include path.
#
#   cmake -DSOURCE_DIR=... -DBUILD_DIR=... -DCXX=... -DWORK_DIR=...
#         -DINTERNAL_TEST_DIRS=tests/client|... -P CheckLayering.cmake
cmake_minimum_required(VERSION 3.25)

foreach(variable SOURCE_DIR BUILD_DIR CXX WORK_DIR INTERNAL_TEST_DIRS)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "CheckLayering.cmake needs -D${variable}=...")
  endif()
endforeach()
string(REPLACE "|" ";" internal_test_dirs "${INTERNAL_TEST_DIRS}")

# The internal headers: every header of client/ itself; the public ones live in include/tarvish.
file(GLOB internal_paths RELATIVE ${SOURCE_DIR}/client
  ${SOURCE_DIR}/client/*.h ${SOURCE_DIR}/client/*.hpp ${SOURCE_DIR}/client/*.inc)
list(LENGTH internal_paths internal_count)
if(internal_count EQUAL 0)
  message(FATAL_ERROR "no internal headers found in ${SOURCE_DIR}/client")
endif()

function(in_directories result path directories)
  foreach(directory IN LISTS directories)
    if(path MATCHES "^${directory}/")
      set(${result} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${result} FALSE PARENT_SCOPE)
endfunction()

# ---- 1. The include lines ----

file(GLOB_RECURSE candidates RELATIVE ${SOURCE_DIR}
  ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.hpp ${SOURCE_DIR}/*.c ${SOURCE_DIR}/*.cc ${SOURCE_DIR}/*.cpp
  ${SOURCE_DIR}/*.inc)
set(violations "")
set(scanned 0)
set(public_includes 0)
foreach(file IN LISTS candidates)
  if(file MATCHES "^(build|\\.git)/")
    continue()
  endif()
  if(file MATCHES "^client/" AND NOT file MATCHES "^client/(include|examples)/")
    continue()
  endif()
  math(EXPR scanned "${scanned} + 1")
  in_directories(may_use_internals "${file}" "${internal_test_dirs}")
  get_filename_component(directory ${SOURCE_DIR}/${file} DIRECTORY)
  file(STRINGS ${SOURCE_DIR}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"]")
      continue()
    endif()
    set(included "${CMAKE_MATCH_1}")
    if(included MATCHES "^tarvish/")
      math(EXPR public_includes "${public_includes} + 1")
    endif()
    get_filename_component(name "${included}" NAME)
    if(included MATCHES "(^|/)client/" AND NOT included MATCHES "(^|/)client/include/tarvish/")
      list(APPEND violations "${file}: ${line}")
    elseif(included STREQUAL name AND name IN_LIST internal_paths
           AND NOT EXISTS ${directory}/${name} AND NOT may_use_internals)
      list(APPEND violations "${file}: ${line}")
    endif()
  endforeach()
endforeach()
if(scanned LESS 50 OR public_includes LESS 10)
  message(FATAL_ERROR "the scan saw only ${scanned} files and ${public_includes} public "
                      "includes: is SOURCE_DIR right?")
endif()
if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "internal client headers included outside client/:\n  ${text}")
endif()
message(STATUS "${scanned} files outside client/ include no internal client header")

# Every function a public header declares at namespace scope (where declarations begin in the
# first column) is exported with TARVISH_CLIENT_API, or defined in the header (constexpr,
# inline, a template); otherwise a shared build hides it from its callers.
file(GLOB public_headers ${SOURCE_DIR}/client/include/tarvish/*.h)
set(unexported "")
foreach(header IN LISTS public_headers)
  file(STRINGS ${header} lines REGEX "^[A-Za-z_]")
  foreach(line IN LISTS lines)
    if(line MATCHES "\\(" AND NOT line MATCHES
       "^(TARVISH_CLIENT_API|constexpr|inline|template|class|struct|namespace|using|typedef|extern)[ ;]")
      file(RELATIVE_PATH name ${SOURCE_DIR} ${header})
      list(APPEND unexported "${name}: ${line}")
    endif()
  endforeach()
endforeach()
if(unexported)
  list(JOIN unexported "\n  " text)
  message(FATAL_ERROR "functions of the public headers without TARVISH_CLIENT_API:\n  ${text}")
endif()

# ---- 2. The include paths the build uses ----

file(READ ${BUILD_DIR}/compile_commands.json commands)
string(JSON entry_count LENGTH "${commands}")
math(EXPR last "${entry_count} - 1")
set(include_sets "")
set(layers_seen "")
foreach(index RANGE ${last})
  # The directory a file is compiled in is its target's place in the build tree, which mirrors
  # the source tree: a file of tests/support compiled into a benchmark counts as bench/.
  string(JSON place GET "${commands}" ${index} directory)
  file(RELATIVE_PATH place ${BUILD_DIR} ${place})
  set(place "${place}/")
  if(place MATCHES "^\\.\\./" OR place MATCHES "^client/")
    continue()
  endif()
  in_directories(may_use_internals "${place}" "${internal_test_dirs}")
  if(may_use_internals)
    continue()
  endif()
  if(place MATCHES "^(cli|native|devserver)/")
    list(APPEND layers_seen ${CMAKE_MATCH_1})
  endif()
  string(JSON command GET "${commands}" ${index} command)
  separate_arguments(arguments UNIX_COMMAND "${command}")
  set(flags "")
  set(take_next FALSE)
  foreach(argument IN LISTS arguments)
    if(take_next)
      list(APPEND flags "${argument}")
      set(take_next FALSE)
    elseif(argument MATCHES "^-(I|isystem|iquote|idirafter)$")
      list(APPEND flags "${argument}")
      set(take_next TRUE)
    elseif(argument MATCHES "^-(I|isystem|iquote|idirafter).")
      list(APPEND flags "${argument}")
    endif()
  endforeach()
  list(JOIN flags "|" key)
  if(NOT key IN_LIST include_sets)
    list(APPEND include_sets "${key}")
  endif()
  if(place STREQUAL "cli/")
    set(console_flags "${flags}")
  endif()
endforeach()
list(REMOVE_DUPLICATES layers_seen)
foreach(layer cli native devserver)
  if(NOT layer IN_LIST layers_seen)
    message(FATAL_ERROR "compile_commands.json has no file of ${layer}/")
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

# The public headers compile, together, with the console's include path.
file(WRITE ${WORK_DIR}/public.cpp
  "#include <tarvish/TarvishClient.h>\n#include <tarvish/TextRules.h>\nint main() {}\n")
execute_process(COMMAND ${CXX} -std=c++20 -fsyntax-only ${console_flags} ${WORK_DIR}/public.cpp
  RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the public headers do not compile with the console's flags:\n${errors}")
endif()

set(reachable "")
set(probes 0)
set(probe_files 0)
foreach(name IN LISTS internal_paths)
  foreach(form "\"${name}\"" "<${name}>" "\"client/${name}\"" "<client/${name}>")
    math(EXPR probe_files "${probe_files} + 1")
    set(probe probe${probe_files})
    file(WRITE ${WORK_DIR}/${probe}.cpp "#include ${form}\n")
    foreach(key IN LISTS include_sets)
      string(REPLACE "|" ";" flags "${key}")
      execute_process(COMMAND ${CXX} -std=c++20 -E ${flags} ${WORK_DIR}/${probe}.cpp
        RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
      math(EXPR probes "${probes} + 1")
      if(status EQUAL 0)
        list(APPEND reachable "#include ${form} with ${flags}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(reachable)
  list(JOIN reachable "\n  " text)
  message(FATAL_ERROR "internal client headers are reachable outside client/:\n  ${text}")
endif()
list(LENGTH include_sets set_count)
message(STATUS "${probes} probes: no internal client header is reachable with any of the "
               "${set_count} include paths used outside client/")
