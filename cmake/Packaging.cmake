# Installation extras and the packages: included from the top-level CMakeLists.txt after
# every program is declared (unclist and each unclist_add_command()).
#
# `cpack -G DEB` in the build directory makes two packages:
#   unclist_<version>_<arch>.deb           /usr/bin/ with every program (stripped), the
#                                          manual pages, the examples, the copyright file
#                                          and the Debian changelog;
#   unclist-dbgsym_<version>_<arch>.ddeb   the programs' debug information, at
#                                          /usr/lib/debug/.build-id/<xx>/<rest of build ID>.debug,
#                                          where addr2line and gdb find it from the program's
#                                          build ID;
# <arch> is the target's (arm64 for the cross-build). In a static build
# (-DUNCLIST_STATIC=ON), `cpack -G TGZ` makes the release tarball
# unclist-<version>-linux-<machine>.tar.gz and `cpack -G RPM` the RPMs
# unclist-<version>-<revision>.<machine>.rpm and unclist-debuginfo-...; every package made
# gets its line in SHA256SUMS beside it (docs/packaging.md). `cmake --install` installs
# the programs unstripped, with their debug information, and the manual pages; the
# Debian files and the tarball's own go only into their packages.
#
# The build is reproducible: built from the same commit in any two directories, under
# any umask, by any user, with SOURCE_DATE_EPOCH set (`git log -1 --format=%ct`), the
# programs and every package are byte-identical (.ci/check-reproducible checks it).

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

# Every program of the project, unclist and the companion commands: they are declared
# before this file is included, and the check deferred to the end of the configuration
# stops one declared later, which the packages would leave out.
get_property(unclist_programs GLOBAL PROPERTY UNCLIST_PROGRAMS)
function(unclist_check_programs_packaged)
  get_property(programs GLOBAL PROPERTY UNCLIST_PROGRAMS)
  if(NOT programs STREQUAL unclist_programs)
    message(FATAL_ERROR "programs declared after cmake/Packaging.cmake is included: "
      "declare every unclist_add_command() before it (packaged: ${unclist_programs}; "
      "declared: ${programs})")
  endif()
endfunction()
cmake_language(DEFER DIRECTORY "${PROJECT_SOURCE_DIR}" CALL unclist_check_programs_packaged)
# Their names, one a line, for the checks in .ci/ to read.
list(JOIN unclist_programs "\n" unclist_program_lines)
file(WRITE "${PROJECT_BINARY_DIR}/programs.txt" "${unclist_program_lines}\n")

# -DUNCLIST_STATIC=ON: each program a static-pie. The flag is a link item, which comes
# after the -fPIE -pie that CMake writes for a position-independent executable (the
# compiler driver keeps the last of -pie and -static-pie; in CMAKE_EXE_LINKER_FLAGS or a
# link option the program would stay dynamic).
if(UNCLIST_STATIC)
  foreach(program IN LISTS unclist_programs)
    target_link_libraries(${program} PRIVATE -static-pie)
  endforeach()
endif()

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
# Files only the release tarball holds, in the component "release": the README and the
# documents a user of an unpacked tarball reads first, beside its bin/ and share/, and
# the copyright file. Which components each generator packs is chosen at packing time
# (packaging/generator-options.cmake).
install(FILES README.md DESTINATION . COMPONENT release EXCLUDE_FROM_ALL)
install(FILES docs/user-guide.md docs/packaging.md DESTINATION docs
  COMPONENT release EXCLUDE_FROM_ALL)
install(FILES packaging/copyright DESTINATION . COMPONENT release EXCLUDE_FROM_ALL)
# A static build's programs carry the C library, the C++ run-time and sqlite: the
# tarball and the RPM say so, with their versions and licences, in
# bundled-components.txt (cmake/BundledComponents.cmake). The RPM has it, and the
# copyright file, in /usr/share/doc/unclist/ (the component "rpm").
if(UNCLIST_STATIC)
  include(cmake/BundledComponents.cmake)
  install(FILES "${PROJECT_BINARY_DIR}/bundled-components.txt" DESTINATION .
    COMPONENT release EXCLUDE_FROM_ALL)
  install(FILES packaging/copyright "${PROJECT_BINARY_DIR}/bundled-components.txt"
    DESTINATION share/doc/unclist COMPONENT rpm EXCLUDE_FROM_ALL)
endif()
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_SOURCE_DIR}/packaging/generator-options.cmake")
set(CPACK_UNCLIST_BINARY_DIR "${PROJECT_BINARY_DIR}")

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
# The target's GNU system type (x86_64-linux-gnu, aarch64-linux-gnu), whose first part
# names the architecture of the tarball and the RPM.
if(CMAKE_CXX_COMPILER_TARGET)
  set(unclist_target_type "${CMAKE_CXX_COMPILER_TARGET}")
else()
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine
    OUTPUT_VARIABLE unclist_target_type OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
string(REGEX REPLACE "-.*" "" CPACK_UNCLIST_MACHINE "${unclist_target_type}")
# The architecture is the target's, not the packing machine's: Debian's name for the GNU
# system type the compiler builds for (aarch64-linux-gnu is arm64), unless given with
# -DCPACK_DEBIAN_PACKAGE_ARCHITECTURE=. Without dpkg-architecture cpack asks dpkg, which
# names the packing machine's.
if(NOT CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
  find_program(UNCLIST_DPKG_ARCHITECTURE dpkg-architecture)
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

# The RPM, cpack -G RPM in a static build: unclist-VERSION-REVISION.MACHINE.rpm and
# unclist-debuginfo-VERSION-REVISION.MACHINE.rpm, the revision the Debian package's,
# the architecture the compiler's target (rpmbuild --target), whatever the packing
# machine. Its changelog is packaging/rpm-changelog, whose latest entry must be for this
# version and revision.
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_RELEASE "${CPACK_DEBIAN_PACKAGE_RELEASE}")
set(CPACK_RPM_PACKAGE_ARCHITECTURE "${CPACK_UNCLIST_MACHINE}")
# The authors have not published unclist under a licence (packaging/copyright): the
# field names that, as the copyright file's own License field does.
set(CPACK_RPM_PACKAGE_LICENSE "LicenseRef-none-granted")
set(CPACK_RPM_PACKAGE_GROUP "Applications/Text")
set(CPACK_RPM_PACKAGE_VENDOR "unclist maintainers")
# (A summary begins with a capital letter in an RPM, with a small one in a .deb.)
set(CPACK_RPM_PACKAGE_SUMMARY "Convert network share listings to one UNC path and size per file")
# The system's own directories are not the package's.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION /usr/share/man /usr/share/man/man1)
set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS packaging/rpm-changelog)
file(STRINGS packaging/rpm-changelog unclist_rpm_changelog_head LIMIT_COUNT 1)
if(NOT unclist_rpm_changelog_head MATCHES " - ${PROJECT_VERSION}-${CPACK_RPM_PACKAGE_RELEASE}$")
  message(FATAL_ERROR "packaging/rpm-changelog: its latest entry '${unclist_rpm_changelog_head}' "
    "is not for ${PROJECT_VERSION}-${CPACK_RPM_PACKAGE_RELEASE}: add one")
endif()
set(CPACK_RPM_CHANGELOG_FILE "${PROJECT_SOURCE_DIR}/packaging/rpm-changelog")
# The modes of the files are those of the staging tree, which
# packaging/prepare-packages.cmake sets. (The RPM is not relocatable:
# packaging/generator-options.cmake.)
set(CPACK_PRE_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/packaging/prepare-packages.cmake")
# rpmbuild's own debuginfo package (its find-debuginfo, with elfutils' eu-strip): each
# program stripped, its debug information at
# /usr/lib/debug/.build-id/<xx>/<rest of build ID>.debug, as in the .ddeb, with the build
# ID the linker gave (not recomputed from the version), the build-ID links in the
# debuginfo package only, and no mini debug information left in the program. The
# package is reproducible: the build time and every file time SOURCE_DATE_EPOCH when
# set, a fixed build host name, and a payload that gzip compresses, which every rpm
# reads.
string(CONCAT CPACK_RPM_SPEC_MORE_DEFINE
  "%undefine _unique_build_ids\n"
  "%define _no_recompute_build_ids 1\n"
  "%undefine _unique_debug_names\n"
  "%undefine _unique_debug_srcs\n"
  "%undefine _include_minidebuginfo\n"
  "%define _build_id_links alldebug\n"
  "%define _buildhost unclist-release\n"
  "%define packager ${CPACK_PACKAGE_CONTACT}\n"
  "%define use_source_date_epoch_as_buildtime 1\n"
  "%define clamp_mtime_to_source_date_epoch 1\n"
  "%define _binary_payload w9.gzdio\n"
  # unclist-inventory's database is read with sqlite3, whatever package of the system
  # holds it. (CPACK_RPM_PACKAGE_SUGGESTS is lost: CPack does not find the tag in this
  # rpmbuild.)
  "Suggests: /usr/bin/sqlite3\n"
  "%debug_package")
# The release packages, the tarball (cpack -G TGZ) and the RPM (cpack -G RPM), are made
# from a static build alone: they promise to run on any Linux of their architecture.
set(CPACK_UNCLIST_STATIC "${UNCLIST_STATIC}")
set(CPACK_UNCLIST_PROGRAMS "${unclist_programs}")
# The uninstall's list: the last install rule, so that it names every file the install
# wrote, one a line, relative to the prefix (so that it holds under DESTDIR too), itself
# last, in PREFIX/share/doc/unclist/install_manifest.txt. `cd PREFIX && xargs -d '\n'
# rm -f -- < share/doc/unclist/install_manifest.txt` then removes what this install
# wrote, whatever ran after it: cpack, another install, rewrite the build directory's
# install_manifest.txt with their own paths. It is the component "manifest", which
# `cmake --install` installs and the packages leave out (their package manager removes
# them: packaging/generator-options.cmake).
install(CODE [[
  set(unclist_prefix "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
  set(unclist_manifest "${unclist_prefix}/share/doc/unclist/install_manifest.txt")
  set(unclist_lines "")
  # (The files installed are named by their paths under the prefix, without DESTDIR.)
  foreach(unclist_file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
    file(RELATIVE_PATH unclist_file "${CMAKE_INSTALL_PREFIX}" "${unclist_file}")
    string(APPEND unclist_lines "${unclist_file}\n")
  endforeach()
  string(APPEND unclist_lines "share/doc/unclist/install_manifest.txt\n")
  message(STATUS "Installing: ${unclist_manifest}")
  file(WRITE "${unclist_manifest}" "${unclist_lines}")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${unclist_manifest}")
]] COMPONENT manifest)

set(CPACK_GENERATOR DEB)
include(CPack)
