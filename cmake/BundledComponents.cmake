# The notice of the components a static build links into its programs, written at
# configure time to BUILD/bundled-components.txt, which the release tarball and the RPM
# carry (cmake/Packaging.cmake): the C library, the C++ run-time and its support library,
# and sqlite (unclist-inventory's), each with its version as the toolchain gives it, the
# Debian package that holds the archive linked (and its source package) when dpkg knows
# it, and its licence. Nothing of the build's own paths or time goes in.

# unclist_dpkg_source(VAR ARCHIVE): "PACKAGE VERSION (source SOURCE VERSION)" of the
# Debian package that holds the file ARCHIVE, or empty.
function(unclist_dpkg_source var archive)
  set(${var} "" PARENT_SCOPE)
  find_program(UNCLIST_DPKG_QUERY dpkg-query)
  if(NOT UNCLIST_DPKG_QUERY OR NOT EXISTS "${archive}")
    return()
  endif()
  file(REAL_PATH "${archive}" archive)
  execute_process(COMMAND "${UNCLIST_DPKG_QUERY}" --search "${archive}"
    OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
  if(failed OR NOT found MATCHES "^([^:, ]+(:[a-z0-9]+)?): ")
    return()
  endif()
  execute_process(COMMAND "${UNCLIST_DPKG_QUERY}" --show
      "--showformat=\${Package} \${Version} (source \${source:Package} \${source:Version})"
      "${CMAKE_MATCH_1}"
    OUTPUT_VARIABLE package OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
  if(NOT failed)
    set(${var} "${package}" PARENT_SCOPE)
  endif()
endfunction()

# The archive the compiler links for NAME (libc.a, libstdc++.a).
function(unclist_linked_archive var name)
  set(target_flag "")
  if(CMAKE_CXX_COMPILER_TARGET)
    set(target_flag "--target=${CMAKE_CXX_COMPILER_TARGET}")
  endif()
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} ${target_flag} -print-file-name=${name}
    OUTPUT_VARIABLE file OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  set(${var} "${file}" PARENT_SCOPE)
endfunction()

# The C library's version, from its own header as the compiler reads it.
set(unclist_glibc_version "unknown")
file(WRITE "${PROJECT_BINARY_DIR}/CMakeFiles/glibc-version.cpp" "#include <features.h>\n")
set(target_flag "")
if(CMAKE_CXX_COMPILER_TARGET)
  set(target_flag "--target=${CMAKE_CXX_COMPILER_TARGET}")
endif()
execute_process(COMMAND ${CMAKE_CXX_COMPILER} ${target_flag} -dM -E
    "${PROJECT_BINARY_DIR}/CMakeFiles/glibc-version.cpp"
  OUTPUT_VARIABLE macros ERROR_QUIET)
if(macros MATCHES "#define __GLIBC__ ([0-9]+)" )
  set(major "${CMAKE_MATCH_1}")
  if(macros MATCHES "#define __GLIBC_MINOR__ ([0-9]+)")
    set(unclist_glibc_version "${major}.${CMAKE_MATCH_1}")
  endif()
endif()

unclist_linked_archive(libc_archive libc.a)
unclist_linked_archive(libstdcxx_archive libstdc++.a)
unclist_linked_archive(libgcc_archive libgcc.a)
unclist_dpkg_source(libc_package "${libc_archive}")
unclist_dpkg_source(libstdcxx_package "${libstdcxx_archive}")
unclist_dpkg_source(libgcc_package "${libgcc_archive}")
unclist_dpkg_source(sqlite_package "${SQLite3_LIBRARY}")

# package_line(VAR PACKAGE): the line naming the Debian package, when there is one.
function(package_line var package)
  if(package)
    set(${var} "  Linked from the Debian package ${package}.\n" PARENT_SCOPE)
  else()
    set(${var} "" PARENT_SCOPE)
  endif()
endfunction()
package_line(libc_line "${libc_package}")
package_line(libstdcxx_line "${libstdcxx_package}")
package_line(libgcc_line "${libgcc_package}")
package_line(sqlite_line "${sqlite_package}")

string(CONCAT unclist_bundled_notice
  "Components linked into the programs of unclist ${PROJECT_VERSION}\n"
  "\n"
  "The programs of this package are static executables: besides unclist's own code\n"
  "(see the file copyright), each holds parts of the libraries below, as the toolchain\n"
  "that built it supplied them.\n"
  "\n"
  "The GNU C Library (glibc) ${unclist_glibc_version}, in every program\n"
  "${libc_line}"
  "  Licence: the GNU Lesser General Public License, version 2.1 or later\n"
  "  (LGPL-2.1-or-later); some of its parts are under other free licences, which its\n"
  "  source's COPYING.LIB and LICENSES files list.\n"
  "\n"
  "The GNU C++ run-time library (libstdc++) of GCC ${CMAKE_CXX_COMPILER_VERSION}, in every program\n"
  "${libstdcxx_line}"
  "The GCC low-level run-time library (libgcc, libgcc_eh) of GCC ${CMAKE_CXX_COMPILER_VERSION}, in every program\n"
  "${libgcc_line}"
  "  Licence of both: the GNU General Public License, version 3 or later, with the GCC\n"
  "  Runtime Library Exception, version 3.1 (GPL-3.0-or-later WITH GCC-exception-3.1),\n"
  "  which lets a program compiled by GCC carry these parts under terms of its own.\n"
  "\n"
  "SQLite ${SQLite3_VERSION}, in unclist-inventory\n"
  "${sqlite_line}"
  "  Licence: none needed; its authors dedicated it to the public domain.\n"
  "\n"
  "The source of each is that of the version named, from its project or from the Debian\n"
  "source package named.\n")
file(WRITE "${PROJECT_BINARY_DIR}/bundled-components.txt" "${unclist_bundled_notice}")
