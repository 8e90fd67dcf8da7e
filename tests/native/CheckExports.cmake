# Checks the face of libtarvish.so: its SONAME, and that its defined dynamic symbols are exactly
# the functions that the header HEADER declares.
#   cmake -DLIBRARY=... -DNM=... -DREADELF=... -DSONAME=... -DHEADER=... -P CheckExports.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../../native/CFunctions.cmake)

execute_process(COMMAND ${NM} -D --defined-only --format=posix ${LIBRARY}
  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(actual "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE " .*" "" name "${line}")
  list(APPEND actual "${name}")
endforeach()
list(SORT actual)

tarvish_c_functions(${HEADER} expected)
list(SORT expected)

if(NOT actual STREQUAL expected)
  set(extra ${actual})
  list(REMOVE_ITEM extra ${expected})
  set(missing ${expected})
  list(REMOVE_ITEM missing ${actual})
  message(FATAL_ERROR "exported symbols differ\n  not expected: ${extra}\n  missing: ${missing}")
endif()
list(LENGTH actual count)
message(STATUS "${count} symbols, as expected")

execute_process(COMMAND ${READELF} -d ${LIBRARY} OUTPUT_VARIABLE dynamic)
if(NOT dynamic MATCHES "Library soname: \\[${SONAME}\\]")
  message(FATAL_ERROR "SONAME is not ${SONAME}")
endif()
