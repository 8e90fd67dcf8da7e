# Run by cpack before it makes packages with a generator (cmake/Packaging.cmake), on the machine
# that makes them: the Debian packages take their architecture from dpkg there, and their
# dependencies on system libraries from dpkg-shlibdeps when it is installed (dpkg-dev).
if(CPACK_GENERATOR STREQUAL "DEB")
  find_program(TARVISH_DPKG dpkg)
  if(NOT TARVISH_DPKG)
    # cpack would otherwise name an architecture it guessed.
    message(FATAL_ERROR "dpkg is not installed: the architecture of the packages is unknown")
  endif()
  execute_process(COMMAND ${TARVISH_DPKG} --print-architecture
    OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)

  # On a multiarch system the libraries of a package belong in lib/<multiarch> (the package
  # preset, whose prefix /usr makes GNUInstallDirs choose it).
  if(CPACK_TARVISH_MULTIARCH AND NOT CPACK_TARVISH_LIBDIR STREQUAL "lib/${CPACK_TARVISH_MULTIARCH}")
    message(FATAL_ERROR "The libraries would go to ${CPACK_TARVISH_LIBDIR}, not to the multiarch "
                        "folder lib/${CPACK_TARVISH_MULTIARCH}: make the packages from a build "
                        "of the package preset (cmake --preset package), or configure with "
                        "-DCMAKE_INSTALL_PREFIX=/usr")
  endif()

  # cpack picks the binaries out with the file program, for the shlibs file and for
  # dpkg-shlibdeps.
  find_program(TARVISH_FILE file)
  if(NOT TARVISH_FILE)
    message(FATAL_ERROR "file is not installed: cpack cannot tell the binaries of the packages")
  endif()
  find_program(TARVISH_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(TARVISH_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    message(WARNING "dpkg-shlibdeps is not installed (dpkg-dev): the packages name no system "
                    "library they depend on")
  endif()
endif()
