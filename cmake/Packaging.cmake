# Installation extras and the Debian packages: included from the top-level CMakeLists.txt
# after the program's own install rules.
#
# `cpack -G DEB` in the build directory makes two packages:
#   unclist_<version>_<arch>.deb           /usr/bin/unclist (stripped), the manual page,
#                                          the examples, the copyright file and the
#                                          Debian changelog;
#   unclist-dbgsym_<version>_<arch>.ddeb   the program's debug information, at
#                                          /usr/lib/debug/.build-id/<xx>/<rest of build ID>.debug,
#                                          where addr2line and gdb find it from the program's
#                                          build ID;
# <arch> is the target's (arm64 for the cross-build). `cmake --install` installs the program unstripped, with its debug information, and the
# manual page; the Debian files go only into the package.
#
# The build is reproducible: built from the same commit in any two directories, under
# any umask, with SOURCE_DATE_EPOCH set (`git log -1 --format=%ct`), the program and both
# packages are byte-identical (.ci/check-reproducible checks it).

# The build's own paths do not enter the program: in the debug information (and in
# __FILE__) a source is named by its path in the source tree (src/main.cpp), and the
# compiler's working directory, the build directory, is ".", so that addr2line prints
# ./src/main.cpp. The build directory is mapped last so that it wins when it lies inside
# the source directory.
target_compile_options(unclist_options INTERFACE
  "-ffile-prefix-map=${PROJECT_SOURCE_DIR}/="
  "-ffile-prefix-map=${PROJECT_BINARY_DIR}=.")
# The build ID, a hash of the linked program, names its file of debug information.
target_link_options(unclist_options INTERFACE -Wl,--build-id=sha1)

find_program(UNCLIST_GZIP gzip REQUIRED)

# Compresses SOURCE (relative to the source directory) to OUTPUT in the build directory with
# gzip -9n, so that the result holds neither a file name nor a time stamp; recompressed
# whenever the source changes.
function(unclist_gzip_file target source output)
  set(copy "${PROJECT_BINARY_DIR}/${output}")
  string(REGEX REPLACE "\\.gz$" "" copy "${copy}")
  add_custom_command(OUTPUT "${PROJECT_BINARY_DIR}/${output}"
    COMMAND "${CMAKE_COMMAND}" -E copy "${PROJECT_SOURCE_DIR}/${source}" "${copy}"
    COMMAND "${UNCLIST_GZIP}" -9nf "${copy}"
    DEPENDS "${PROJECT_SOURCE_DIR}/${source}"
    COMMENT "Compressing ${source}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS "${PROJECT_BINARY_DIR}/${output}")
endfunction()

# The manual page, next to the program, with the project's version written into its
# title line at build time (cmake/ManualPage.cmake).
add_custom_command(OUTPUT "${PROJECT_BINARY_DIR}/man/unclist.1.gz"
  COMMAND "${CMAKE_COMMAND}" "-DSOURCE=${PROJECT_SOURCE_DIR}/docs/unclist.1"
          "-DOUTPUT=${PROJECT_BINARY_DIR}/man/unclist.1" "-DVERSION=${PROJECT_VERSION}"
          -P "${PROJECT_SOURCE_DIR}/cmake/ManualPage.cmake"
  COMMAND "${UNCLIST_GZIP}" -9nf "${PROJECT_BINARY_DIR}/man/unclist.1"
  DEPENDS "${PROJECT_SOURCE_DIR}/docs/unclist.1" "${PROJECT_SOURCE_DIR}/cmake/ManualPage.cmake"
  COMMENT "Writing the manual page of unclist ${PROJECT_VERSION}"
  VERBATIM)
add_custom_target(unclist_manual_page ALL DEPENDS "${PROJECT_BINARY_DIR}/man/unclist.1.gz")
install(FILES "${PROJECT_BINARY_DIR}/man/unclist.1.gz" DESTINATION share/man/man1)

# The package's version is the one in the latest entry of its changelog, which must be
# the project's version with a Debian revision.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS packaging/changelog)
file(STRINGS packaging/changelog unclist_changelog_head LIMIT_COUNT 1)
if(NOT unclist_changelog_head MATCHES "^unclist \\(([^)-]+)-([^)]+)\\) ")
  message(FATAL_ERROR "packaging/changelog: the first line is not 'unclist (VERSION-REVISION) ...'")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "packaging/changelog: its latest entry is for ${CMAKE_MATCH_1}, "
    "the project is ${PROJECT_VERSION}: add an entry for ${PROJECT_VERSION}")
endif()
set(CPACK_DEBIAN_PACKAGE_RELEASE "${CMAKE_MATCH_2}")

# Files only the Debian package holds: they are in the component "debian", which
# `cmake --install` leaves out and cpack installs as well as the rest.
unclist_gzip_file(unclist_debian_changelog packaging/changelog changelog.Debian.gz)
install(FILES packaging/copyright "${PROJECT_BINARY_DIR}/changelog.Debian.gz"
  DESTINATION share/doc/unclist COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES packaging/lintian-overrides DESTINATION share/lintian/overrides
  RENAME unclist COMPONENT debian EXCLUDE_FROM_ALL)
set(CPACK_INSTALL_CMAKE_PROJECTS
  "${PROJECT_BINARY_DIR};${PROJECT_NAME};ALL;/"
  "${PROJECT_BINARY_DIR};${PROJECT_NAME};debian;/")

# A Debian package of what is installed: cpack -G DEB in the build directory.
set(CPACK_PACKAGE_NAME unclist)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert network share listings to one UNC path and size per file")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "unclist reads the recursive text listing of one or more network file shares on\n"
  "standard input and writes one line per file on standard output: the file's full\n"
  "UNC path, a vertical bar and its size as listed. It streams, interprets no\n"
  "character set and reports every failure in its exit status.")
# (Build directories configured before hold the former default, which lintian rejects.)
if(CPACK_PACKAGE_CONTACT STREQUAL "unclist maintainers <unclist@localhost>")
  unset(CPACK_PACKAGE_CONTACT CACHE)
endif()
set(CPACK_PACKAGE_CONTACT "unclist maintainers <maintainers@example.org>" CACHE STRING
  "Maintainer of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# unclist-inventory's database is read with sqlite3, and its export browsed with ncdu.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "sqlite3, ncdu")
# Both packages come from the source package unclist.
set(CPACK_DEBIAN_PACKAGE_SOURCE unclist)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The architecture is the target's, not the packing machine's: Debian's name for the GNU
# system type the compiler builds for (aarch64-linux-gnu is arm64), unless given with
# -DCPACK_DEBIAN_PACKAGE_ARCHITECTURE=. Without dpkg-architecture cpack asks dpkg, which
# names the packing machine's.
if(NOT CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
  find_program(UNCLIST_DPKG_ARCHITECTURE dpkg-architecture)
  if(CMAKE_CXX_COMPILER_TARGET)
    set(unclist_target_type "${CMAKE_CXX_COMPILER_TARGET}")
  else()
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine
      OUTPUT_VARIABLE unclist_target_type OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
  if(UNCLIST_DPKG_ARCHITECTURE AND unclist_target_type)
    execute_process(COMMAND "${UNCLIST_DPKG_ARCHITECTURE}" --host-type "${unclist_target_type}"
        --query DEB_HOST_ARCH
      OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE
      ERROR_QUIET)
  endif()
endif()
# The package's dependencies (libc only: the C++ run-time is linked in) are read off the
# binary itself.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The program is stripped in the package; its debug information goes to unclist-dbgsym.
# Once cpack has made them, packaging/finish-packages.cmake packs both again with every
# mode set explicitly (what cpack writes follows the umask) and puts unclist-dbgsym in
# the form of a Debian -dbgsym package.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
# The debug information is split off, the program stripped and its build ID read by the
# target's own tools (aarch64-linux-gnu-objcopy for arm64), which CMake found beside the
# compiler.
set(CPACK_OBJCOPY_EXECUTABLE "${CMAKE_OBJCOPY}")
set(CPACK_READELF_EXECUTABLE "${CMAKE_READELF}")
set(CPACK_POST_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/packaging/finish-packages.cmake")
set(CPACK_GENERATOR DEB)
include(CPack)
