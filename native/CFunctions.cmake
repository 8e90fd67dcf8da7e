# The functions of the C interface, read from tarvish.h, which is their one list: the version
# script of libtarvish.so is made from it, and the test of the library's exported symbols
# compares them with it. Every function is declared at the start of a line as
# "TARVISH_API <result type> <Name>(".
#
#   include(CFunctions.cmake)
#   tarvish_c_functions(path/to/tarvish.h names)   # names: CreateClient;DestroyClient;...
function(tarvish_c_functions header out)
  file(READ ${header} text)
  string(REGEX MATCHALL "\nTARVISH_API [^(\n]*\\(" declarations "${text}")
  set(names "")
  foreach(declaration IN LISTS declarations)
    if(NOT declaration MATCHES "[ *]([A-Za-z_][A-Za-z0-9_]*)\\($")
      message(FATAL_ERROR "${header}: no function name in \"${declaration}\"")
    endif()
    list(APPEND names ${CMAKE_MATCH_1})
  endforeach()
  if(NOT names)
    message(FATAL_ERROR "${header} declares no TARVISH_API function")
  endif()
  set(${out} ${names} PARENT_SCOPE)
endfunction()
