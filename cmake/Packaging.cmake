# Debian packages made from the install rules: `cpack -G DEB` in a build folder of the package
# preset (installed under /usr, so GNUInstallDirs puts the libraries in lib/<multiarch>) writes
#
#   libtarvish<N>         (component runtime)         the C library's shared object, N its
#                                                     SOVERSION;
#   libtarvish-client<M>  (component client_runtime)  the C++ library's shared object, M its
#                                                     SOVERSION; only when it is built shared;
#   libtarvish-dev        (component development)     the headers, the names the linker finds
#                                                     (and the static C++ library, when it is
#                                                     static), the CMake package and the
#                                                     pkg-config files; it depends on the
#                                                     runtime packages of its own version;
#   tarvish-tools         (component tools)           the console, the development server and
#                                                     their manual pages; it depends on runtime
#                                                     packages only.
#
# Every install rule names one of these components, and every package holds the copyright file
# and the changelog in /usr/share/doc/<package>. The packages carry the project's version, read
# from the C library's target; what else each depends on comes from dpkg-shlibdeps where it is
# installed (cmake/CPackProjectConfig.cmake, which cpack runs when it packages).

set(TARVISH_PACKAGE_MAINTAINER "Tarvish developers <developers@tarvish.invalid>"
  CACHE STRING "The Maintainer field of the Debian packages: a name and an e-mail address")

get_target_property(tarvish_package_version tarvish VERSION)
get_target_property(tarvish_c_soversion tarvish SOVERSION)
get_target_property(tarvish_client_soversion tarvish_client SOVERSION)
get_target_property(tarvish_client_type tarvish_client TYPE)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libtarvish${tarvish_c_soversion})
set(CPACK_DEBIAN_CLIENT_RUNTIME_PACKAGE_NAME libtarvish-client${tarvish_client_soversion})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libtarvish-dev)
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME tarvish-tools)
set(tarvish_package_components runtime development tools)
if(tarvish_client_type STREQUAL "SHARED_LIBRARY")
  list(APPEND tarvish_package_components client_runtime)
endif()

# ---- The copyright file and the changelog of every package ----

# The copyright file in Debian's machine-readable form, with the text of LICENSE (the MIT
# licence, which Debian calls Expat).
file(READ ${PROJECT_SOURCE_DIR}/LICENSE tarvish_license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" tarvish_license_notice "${tarvish_license}")
set(tarvish_copyright_holder "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^.*Copyright \\(c\\) [^\n]*\n\n" "" tarvish_license_text
  "${tarvish_license}")
string(STRIP "${tarvish_license_text}" tarvish_license_text)
# Each line of the text indented by a blank, each empty line as " ."
string(REPLACE "\n\n" "\n.\n" tarvish_license_text "${tarvish_license_text}")
string(REPLACE "\n" "\n " tarvish_license_text "${tarvish_license_text}")
set(tarvish_debian_dir ${PROJECT_BINARY_DIR}/debian)
file(WRITE ${tarvish_debian_dir}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Tarvish

Files: *
Copyright: ${tarvish_copyright_holder}
License: Expat
 ${tarvish_license_text}
")

# A native package's changelog: one entry for this version, pointing to the project's history.
# SOURCE_DATE_EPOCH, when set, gives its date, so that a rebuild makes the same bytes.
string(TIMESTAMP tarvish_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${tarvish_debian_dir}/changelog
"tarvish (${tarvish_package_version}) unstable; urgency=medium

  * Tarvish ${tarvish_package_version}. NEWS.md in the source tree tells what changed.

 -- ${TARVISH_PACKAGE_MAINTAINER}  ${tarvish_changelog_date}
")
find_program(TARVISH_GZIP gzip)
if(TARVISH_GZIP)
  # gzip -9n, as Debian wants: no name or time stamp inside.
  execute_process(COMMAND ${TARVISH_GZIP} -9nf ${tarvish_debian_dir}/changelog
    COMMAND_ERROR_IS_FATAL ANY)
  set(tarvish_changelog ${tarvish_debian_dir}/changelog.gz)
else()
  set(tarvish_changelog ${tarvish_debian_dir}/changelog)
endif()

foreach(component IN LISTS tarvish_package_components)
  string(TOUPPER ${component} upper)
  install(FILES ${tarvish_debian_dir}/copyright ${tarvish_changelog}
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME}
    COMPONENT ${component})
endforeach()

# A file installed outside these components would silently be left out of every package.
get_cmake_property(tarvish_install_components COMPONENTS)
list(REMOVE_ITEM tarvish_install_components ${tarvish_package_components})
if(tarvish_install_components)
  message(FATAL_ERROR "Install rules name components that no package holds: "
                      "${tarvish_install_components} (cmake/Packaging.cmake)")
endif()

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
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION [[C client library for the Tarvish key-value server
libtarvish is the C interface of the Tarvish client: connections by handle,
strings, hashes and lists under keys, raw commands and pipelines, spoken in
RESP over TCP. Each function says by its result and the thread's last error
whether it failed.

This package holds the shared library that programs built against libtarvish
load.]])

set(CPACK_DEBIAN_CLIENT_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_CLIENT_RUNTIME_DESCRIPTION [[C++ client library for the Tarvish key-value server
libtarvish-client is the C++ class TarvishClient: one connection to a Tarvish
server, raw commands and pipelines, and typed operations for strings, hashes
and lists under keys, spoken in RESP over TCP.

This package holds the shared library that programs built against it load.]])

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION [[Tarvish client libraries: development files
The files for building programs against the Tarvish client: the header of the
C interface (tarvish.h), the headers and the library of the C++ class
TarvishClient, the CMake package (find_package(tarvish) gives tarvish::tarvish
and tarvish::client) and the pkg-config files tarvish and tarvish-client.]])

# Built with TLS, the headers and the CMake package need OpenSSL's: a static C++ library links
# libssl, and the CMake package looks for OpenSSL.
if(TARVISH_TLS)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS libssl-dev)
endif()

set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION database)
set(CPACK_DEBIAN_TOOLS_DESCRIPTION [[Console and development server for the Tarvish key-value server
TarvishClient is the interactive console of the Tarvish client, with line
editing on a terminal, and runs commands from its command line or its standard
input for scripts. tarvish-devserver is a small stand-in for the Tarvish
server that keeps everything in memory, for trying the console and testing
applications.]])

# A shared library's package tells dpkg to run ldconfig once at the end of an install, instead of
# a maintainer script of its own.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/triggers)
set(CPACK_DEBIAN_CLIENT_RUNTIME_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/triggers)

if(tarvish_client_type STREQUAL "SHARED_LIBRARY")
  # The console then loads the shared C++ library, and the development package holds the name
  # that the linker finds for it.
  set(CPACK_COMPONENT_TOOLS_DEPENDS client_runtime)
  list(APPEND CPACK_COMPONENT_DEVELOPMENT_DEPENDS client_runtime)
  # dpkg-shlibdeps finds that library in the build, where it belongs to no installed package.
  get_target_property(tarvish_client_dir tarvish_client LIBRARY_OUTPUT_DIRECTORY)
  if(NOT tarvish_client_dir)
    get_target_property(tarvish_client_dir tarvish_client BINARY_DIR)
  endif()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${tarvish_client_dir})
endif()

# Debian's libraries go to lib/<multiarch>, which GNUInstallDirs chooses for the prefix /usr (the
# package preset); cpack refuses a build that would put them elsewhere.
set(CPACK_TARVISH_LIBDIR ${CMAKE_INSTALL_LIBDIR})
set(CPACK_TARVISH_MULTIARCH "${CMAKE_LIBRARY_ARCHITECTURE}")

include(CPack)
