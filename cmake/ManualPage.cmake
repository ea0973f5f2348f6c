# cmake -DSOURCE=PAGE -DOUTPUT=FILE -DVERSION=VERSION [-DTITLE=NAME] -P ManualPage.cmake
#
# Writes the manual page SOURCE to OUTPUT with VERSION, the project's, in its title line:
# the source's `.TH UNCLIST 1 "DATE" "unclist" ...` becomes `... "unclist VERSION" ...`.
# TITLE is the page's name in upper case (default UNCLIST; UNCLIST-CLEAN for the page of
# unclist-clean).
# Run at build time, so the page that is installed and packaged always carries the
# version of the program beside it. A title line of another form, or one that already
# names a version, stops the build rather than be installed unchanged.
foreach(name SOURCE OUTPUT VERSION)
  if(NOT DEFINED ${name} OR "${${name}}" STREQUAL "")
    message(FATAL_ERROR "ManualPage.cmake: ${name} is not given")
  endif()
endforeach()

if(NOT DEFINED TITLE)
  set(TITLE UNCLIST)
endif()
set(title_pattern "${TITLE}")

file(STRINGS "${SOURCE}" title REGEX "^\\.TH ")
list(LENGTH title titles)
if(NOT titles EQUAL 1 OR NOT title MATCHES "^\\.TH ${title_pattern} 1 \"[^\"]*\" \"unclist\" ")
  message(FATAL_ERROR "${SOURCE}: the title line must be one line "
    "'.TH ${TITLE} 1 \"DATE\" \"unclist\" \"User Commands\"' (the build adds the version), "
    "not '${title}'")
endif()

# (Read behind a line end, so that a title line that is the page's first line matches too.)
file(READ "${SOURCE}" page)
string(REGEX REPLACE "(\n\\.TH ${title_pattern} 1 \"[^\"]*\" \"unclist)\" " "\\1 ${VERSION}\" "
  page "\n${page}")
string(SUBSTRING "${page}" 1 -1 page)
file(WRITE "${OUTPUT}" "${page}")
