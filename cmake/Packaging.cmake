# Debian packages made from the install rules: `cpack -G DEB` in a build folder writes
#
#   libtarvish<N>   (component runtime)      the C library's shared object, N its SOVERSION;
#   libtarvish-dev  (component development)  the headers, the C++ library (the shared one too,
#                                            when it is built), the CMake package and the
#                                            pkg-config files; it depends on libtarvish<N> of
#                                            its own version;
#   tarvish-tools   (component tools)        the console and the development server.
#
# Every install rule names one of these components. The packages carry the project's version,
# read from the C library's target; what else each depends on comes from dpkg-shlibdeps where
# it is installed (cmake/CPackProjectConfig.cmake, which cpack runs when it packages).

set(TARVISH_PACKAGE_MAINTAINER "Tarvish developers <developers@tarvish.invalid>"
  CACHE STRING "The Maintainer field of the Debian packages: a name and an e-mail address")

# A file installed outside the three components would silently be left out of every package.
set(tarvish_package_components runtime development tools)
get_cmake_property(tarvish_install_components COMPONENTS)
list(REMOVE_ITEM tarvish_install_components ${tarvish_package_components})
if(tarvish_install_components)
  message(FATAL_ERROR "Install rules name components that no package holds: "
                      "${tarvish_install_components} (cmake/Packaging.cmake)")
endif()

get_target_property(tarvish_package_version tarvish VERSION)
get_target_property(tarvish_c_soversion tarvish SOVERSION)
get_target_property(tarvish_client_type tarvish_client TYPE)

set(CPACK_PACKAGE_NAME tarvish)
set(CPACK_PACKAGE_VENDOR "Tarvish developers")
set(CPACK_PACKAGE_VERSION ${tarvish_package_version})
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${tarvish_package_components})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/CPackProjectConfig.cmake)
set(CPACK_STRIP_FILES ON)

# <name>_<version>_<architecture>.deb
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TARVISH_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# A dependency between components becomes "<package> (= <version>)".
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# The shlibs file of a package with a shared library: a program linked against this version
# needs this version or a later one of the same SONAME.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

# Each description is a summary line, then the long text.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libtarvish${tarvish_c_soversion})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION [[C client library for the Tarvish key-value server
libtarvish is the C interface of the Tarvish client: connections by handle,
strings, hashes and lists under keys, raw commands and pipelines, spoken in
RESP over TCP. Each function says by its result and the thread's last error
whether it failed.

This package holds the shared library that programs built against libtarvish
load.]])

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libtarvish-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION [[Tarvish client libraries: development files
The files for building programs against the Tarvish client: the header of the
C interface (tarvish.h), the headers and the library of the C++ class
TarvishClient, the CMake package (find_package(tarvish) gives tarvish::tarvish
and tarvish::client) and the pkg-config files tarvish and tarvish-client.]])

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME tarvish-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION database)
set(CPACK_DEBIAN_TOOLS_DESCRIPTION [[Console and development server for the Tarvish key-value server
TarvishClient is the interactive console of the Tarvish client, with line
editing on a terminal, and runs commands from its command line or its standard
input for scripts. tarvish-devserver is a small stand-in for the Tarvish
server that keeps everything in memory, for trying the console and testing
applications.]])

if(tarvish_client_type STREQUAL "SHARED_LIBRARY")
  # The console then loads the shared C++ library, which the development package holds.
  set(CPACK_COMPONENT_TOOLS_DEPENDS development)
  # dpkg-shlibdeps finds that library in the build, where it belongs to no installed package.
  get_target_property(tarvish_client_dir tarvish_client LIBRARY_OUTPUT_DIRECTORY)
  if(NOT tarvish_client_dir)
    get_target_property(tarvish_client_dir tarvish_client BINARY_DIR)
  endif()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${tarvish_client_dir})
endif()

include(CPack)
