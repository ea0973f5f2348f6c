# Run by cpack once it has made the packages (CPACK_POST_BUILD_SCRIPTS): rebuilds each of
# them with dpkg-deb so that nothing in them depends on the umask of the one who packs.
#
# CPack follows the umask in three places: the members of the .deb's ar archive are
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

find_program(UNCLIST_DPKG_DEB dpkg-deb REQUIRED)
find_program(UNCLIST_CHMOD chmod REQUIRED)
string(TOLOWER "${CPACK_PACKAGE_NAME}" package_name)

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
