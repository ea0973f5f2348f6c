# Run by cpack once it has made the packages (CPACK_POST_BUILD_SCRIPTS), for each
# generator: the Debian packages and the release tarball are packed again so that nothing
# in them depends on the umask or the user of the one who packs, the tarball's programs
# are stripped with their debug information beside them, and SHA256SUMS in the output
# directory gets a line for each package made.
#
# The Debian packages, each rebuilt with dpkg-deb. CPack follows the umask in three places: the members of the .deb's ar archive are
# written with the modes of its temporary files (rw-rw-r-- under umask 002), and the
# directories of its staging tree and of the debug information it splits off are made by
# mkdir (drwx------ under umask 077), so data.tar carries them so. Each package is
# therefore unpacked, every mode in it is set explicitly (directories and executables
# rwxr-xr-x, every other file rw-r--r--, owner and group root), and it is packed again by
# dpkg-deb, which writes its ar members rw-r--r--.
#
# The unclist-dbgsym .ddeb gets the form of a Debian -dbgsym package as well. CPack's
# holds the right file (the program's debug information, at
# /usr/lib/debug/.build-id/<xx>/<rest of build ID>.debug), but its md5sums name that file
# by its absolute path in the build directory, the file is executable, and the package
# has no documentation directory. Here it gets
#   - md5sums relative to the root, as dpkg and debsums read them;
#   - the .debug file rw-r--r--, as a data file;
#   - /usr/share/doc/unclist-dbgsym a symbolic link to unclist, whose copyright file and
#     changelog cover it (the package depends on exactly that version of unclist).
# With SOURCE_DATE_EPOCH set, dpkg-deb clamps every time stamp to it, as cpack does.

string(TOLOWER "${CPACK_PACKAGE_NAME}" package_name)
find_program(UNCLIST_CHMOD chmod REQUIRED)

if(CPACK_GENERATOR STREQUAL "DEB")
  find_program(UNCLIST_DPKG_DEB dpkg-deb REQUIRED)

  foreach(package IN LISTS CPACK_PACKAGE_FILES)
    set(tree "${package}.tree")
    file(REMOVE_RECURSE "${tree}")
    execute_process(COMMAND "${UNCLIST_DPKG_DEB}" --raw-extract "${package}" "${tree}"
      COMMAND_ERROR_IS_FATAL ANY)

    if(package MATCHES "/${package_name}-dbgsym_[^/]*\\.ddeb$")
      file(GLOB_RECURSE debug_files LIST_DIRECTORIES false RELATIVE "${tree}"
        "${tree}/usr/lib/debug/*")
      list(SORT debug_files)
      set(md5sums "")
      foreach(file IN LISTS debug_files)
        file(CHMOD "${tree}/${file}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
        file(MD5 "${tree}/${file}" sum)
        string(APPEND md5sums "${sum}  ${file}\n")
      endforeach()
      file(WRITE "${tree}/DEBIAN/md5sums" "${md5sums}")

      file(MAKE_DIRECTORY "${tree}/usr/share/doc")
      file(CREATE_LINK "${package_name}" "${tree}/usr/share/doc/${package_name}-dbgsym" SYMBOLIC)
    endif()

    # Directories, and files that are executable for their owner, rwxr-xr-x; every other
    # file rw-r--r--. (Symbolic links are left as they are: their mode means nothing.)
    execute_process(COMMAND "${UNCLIST_CHMOD}" -R u=rwX,go=rX "${tree}"
      COMMAND_ERROR_IS_FATAL ANY)

    file(REMOVE "${package}")
    execute_process(COMMAND "${UNCLIST_DPKG_DEB}" --root-owner-group -Zgzip -z9
        --build "${tree}" "${package}"
      OUTPUT_QUIET
      COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE "${tree}")
  endforeach()

# The release tarball, unclist-VERSION-linux-MACHINE.tar.gz. Each program in its bin/ is
# stripped, its debug information split off into NAME.debug beside it, which the
# program's debug link names (addr2line -e bin/NAME and gdb read it through the link).
# Then it is packed again by GNU tar: names sorted, owner and group root (0), every mode
# set explicitly (directories and executables rwxr-xr-x, other files rw-r--r--), every
# time stamp SOURCE_DATE_EPOCH when set, in GNU format, compressed by gzip -9n (no name,
# no time).
elseif(CPACK_GENERATOR STREQUAL "TGZ")
  find_program(UNCLIST_TAR tar REQUIRED)
  find_program(UNCLIST_GZIP gzip REQUIRED)
  foreach(package IN LISTS CPACK_PACKAGE_FILES)
    set(tree "${package}.tree")
    file(REMOVE_RECURSE "${tree}")
    file(MAKE_DIRECTORY "${tree}")
    execute_process(COMMAND "${UNCLIST_TAR}" -xzf "${package}" -C "${tree}"
      COMMAND_ERROR_IS_FATAL ANY)
    file(GLOB top LIST_DIRECTORIES true RELATIVE "${tree}" "${tree}/*")
    list(LENGTH top tops)
    if(NOT tops EQUAL 1)
      message(FATAL_ERROR "${package}: not one top directory but '${top}'")
    endif()
    set(bin "${tree}/${top}/bin")
    foreach(program IN LISTS CPACK_UNCLIST_PROGRAMS)
      if(NOT EXISTS "${bin}/${program}")
        message(FATAL_ERROR "${package}: no bin/${program}")
      endif()
      execute_process(COMMAND "${CPACK_OBJCOPY_EXECUTABLE}" --only-keep-debug
          "${program}" "${program}.debug"
        WORKING_DIRECTORY "${bin}" COMMAND_ERROR_IS_FATAL ANY)
      execute_process(COMMAND "${CPACK_OBJCOPY_EXECUTABLE}" --strip-all
          "--add-gnu-debuglink=${program}.debug" "${program}"
        WORKING_DIRECTORY "${bin}" COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
    execute_process(COMMAND "${UNCLIST_CHMOD}" -R u=rwX,go=rX "${tree}"
      COMMAND_ERROR_IS_FATAL ANY)
    foreach(program IN LISTS CPACK_UNCLIST_PROGRAMS)
      file(CHMOD "${bin}/${program}.debug" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    endforeach()

    set(times "")
    if(DEFINED ENV{SOURCE_DATE_EPOCH})
      set(times "--mtime=@$ENV{SOURCE_DATE_EPOCH}")
    endif()
    file(REMOVE "${package}")
    execute_process(
      COMMAND "${UNCLIST_TAR}" --sort=name --owner=0 --group=0 --numeric-owner ${times}
              --format=gnu -C "${tree}" -cf - "${top}"
      COMMAND "${UNCLIST_GZIP}" -9n
      OUTPUT_FILE "${package}"
      COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE "${tree}")
  endforeach()
endif()

# SHA256SUMS in the output directory: a line for each package made now, beside the lines
# of the packages made there before (by another generator, or for the other architecture
# into the same directory) whose files are still there, sorted by name, as
# `sha256sum -c SHA256SUMS` reads them.
set(sums_file "${CPACK_PACKAGE_DIRECTORY}/SHA256SUMS")
set(made "")
set(lines "")
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name "${package}" NAME)
  file(SHA256 "${package}" sum)
  list(APPEND made "${name}")
  list(APPEND lines "${name}  ${sum}")
endforeach()
if(EXISTS "${sums_file}")
  file(STRINGS "${sums_file}" old_lines)
  foreach(line IN LISTS old_lines)
    if(line MATCHES "^([0-9a-f]+)  (.+)$")
      set(name "${CMAKE_MATCH_2}")
      if(NOT name IN_LIST made AND EXISTS "${CPACK_PACKAGE_DIRECTORY}/${name}")
        list(APPEND lines "${name}  ${CMAKE_MATCH_1}")
      endif()
    endif()
  endforeach()
endif()
list(SORT lines)
set(sums "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^(.+)  ([0-9a-f]+)$" "\\2  \\1" line "${line}")
  string(APPEND sums "${line}\n")
endforeach()
file(WRITE "${sums_file}" "${sums}")
