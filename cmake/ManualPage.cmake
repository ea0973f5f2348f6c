# cmake -DSOURCE=PAGE -DOUTPUT=FILE -DVERSION=VERSION -P ManualPage.cmake
#
# Writes the manual page SOURCE to OUTPUT with VERSION, the project's, in its title line:
# the source's `.TH UNCLIST 1 "DATE" "unclist" ...` becomes `... "unclist VERSION" ...`.
# Run at build time, so the page that is installed and packaged always carries the
# version of the program beside it. A title line of another form, or one that already
# names a version, stops the build rather than be installed unchanged.
foreach(name SOURCE OUTPUT VERSION)
  if(NOT DEFINED ${name} OR "${${name}}" STREQUAL "")
    message(FATAL_ERROR "ManualPage.cmake: ${name} is not given")
  endif()
endforeach()

file(STRINGS "${SOURCE}" title REGEX "^\\.TH ")
list(LENGTH title titles)
if(NOT titles EQUAL 1 OR NOT title MATCHES "^\\.TH UNCLIST 1 \"[^\"]*\" \"unclist\" ")
  message(FATAL_ERROR "${SOURCE}: the title line must be one line "
    "'.TH UNCLIST 1 \"DATE\" \"unclist\" \"User Commands\"' (the build adds the version), "
    "not '${title}'")
endif()

file(READ "${SOURCE}" page)
string(REGEX REPLACE "(\n\\.TH UNCLIST 1 \"[^\"]*\" \"unclist)\" " "\\1 ${VERSION}\" " page "${page}")
file(WRITE "${OUTPUT}" "${page}")
