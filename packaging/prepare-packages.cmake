# Run by cpack once it has installed what it packs into its staging tree and before it
# packs it (CPACK_PRE_BUILD_SCRIPTS). For the RPM, every mode in the tree is set
# explicitly, as rpmbuild takes them from there: directories and files executable for
# their owner rwxr-xr-x, every other file rw-r--r-- (what cmake --install made follows
# the umask). The Debian packages and the tarball are packed again afterwards
# (finish-packages.cmake), with their modes set then.
if(CPACK_GENERATOR STREQUAL "RPM")
  find_program(UNCLIST_CHMOD chmod REQUIRED)
  execute_process(COMMAND "${UNCLIST_CHMOD}" -R u=rwX,go=rX "${CPACK_TEMPORARY_DIRECTORY}"
    COMMAND_ERROR_IS_FATAL ANY)
endif()
