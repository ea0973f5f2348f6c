# Read by cpack for each generator it runs (CPACK_PROJECT_CONFIG_FILE): what the Debian
# packages, the release tarball and the RPM each hold and what they are called.
#
# Every package holds what `cmake --install` installs (the component Unspecified: the
# programs, their manual pages and the examples) but the uninstall's list (the component
# manifest); the Debian packages add the component "debian"
# (the copyright file, the Debian changelog, lintian's overrides), the tarball the
# component "release" (README.md, docs/user-guide.md, docs/packaging.md, the copyright
# file, the notice of the bundled components), and the RPM the component "rpm" (the
# copyright file and that notice in /usr/share/doc/unclist/). The tarball and the RPM
# are made from a static build only.

set(CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_UNCLIST_BINARY_DIR};unclist;Unspecified;/")
if(CPACK_GENERATOR STREQUAL "DEB")
  list(APPEND CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_UNCLIST_BINARY_DIR};unclist;debian;/")
elseif(CPACK_GENERATOR MATCHES "^(TGZ|RPM)$")
  if(NOT CPACK_UNCLIST_STATIC)
    message(FATAL_ERROR "cpack -G ${CPACK_GENERATOR} packs a static build only, which runs on "
      "any Linux: configure one with -DUNCLIST_STATIC=ON (the default build is for the .deb)")
  endif()
  if(CPACK_GENERATOR STREQUAL "TGZ")
    # unclist-VERSION-linux-MACHINE.tar.gz, whose files are under a directory of that name.
    list(APPEND CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_UNCLIST_BINARY_DIR};unclist;release;/")
    set(CPACK_PACKAGE_FILE_NAME
      "${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-linux-${CPACK_UNCLIST_MACHINE}")
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  else()
    list(APPEND CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_UNCLIST_BINARY_DIR};unclist;rpm;/")
    # Installed where it was built for, /usr: the programs' debug files are found there.
    set(CPACK_PACKAGE_RELOCATABLE OFF)
  endif()
else()
  message(FATAL_ERROR "unclist is packed by cpack -G DEB, TGZ or RPM, not ${CPACK_GENERATOR}")
endif()
