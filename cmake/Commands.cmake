# The companion commands: unclist-NAME, one program each, built from the sources in a
# folder of its own under src/ with the command kit (src/command/) and, for the grammar of
# the client's lines, the conversion's own units.
#
#   unclist_add_command(NAME SOURCES source... [LIBRARIES library...])
#
# builds the program unclist-NAME with the project's warnings and protections, installs
# it in bin/ beside unclist, and writes, compresses and installs its manual page,
# docs/unclist-NAME.1, with the project's version in its title line, as unclist's own
# page is. Every program of the project is listed in the global property
# UNCLIST_PROGRAMS (unclist first), which packaging and the tests read.
set_property(GLOBAL APPEND PROPERTY UNCLIST_PROGRAMS unclist)
find_program(UNCLIST_GZIP gzip REQUIRED)

function(unclist_add_command name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBRARIES")
  if(NOT arg_SOURCES)
    message(FATAL_ERROR "unclist_add_command(${name}): no SOURCES")
  endif()
  set(program unclist-${name})
  # Every command ships its manual page: without one the configure step stops here,
  # naming the file, rather than the build later with a build tool's error.
  set(page_source "${PROJECT_SOURCE_DIR}/docs/${program}.1")
  if(NOT EXISTS "${page_source}")
    message(FATAL_ERROR "unclist_add_command(${name}): no manual page ${page_source}: "
      "every command ships one (docs/development.md, \"Adding a command\")")
  endif()
  add_executable(${program} ${arg_SOURCES})
  target_link_libraries(${program} PRIVATE unclist_command_kit ${arg_LIBRARIES})
  if(NOT UNCLIST_SANITIZE AND NOT UNCLIST_STATIC)
    target_link_options(${program} PRIVATE -static-libstdc++ -static-libgcc -Wl,--as-needed)
  endif()
  install(TARGETS ${program} RUNTIME DESTINATION bin)
  set_property(GLOBAL APPEND PROPERTY UNCLIST_PROGRAMS ${program})

  string(TOUPPER "${program}" title)
  set(page "${PROJECT_BINARY_DIR}/man/${program}.1")
  add_custom_command(OUTPUT "${page}.gz"
    COMMAND "${CMAKE_COMMAND}" "-DSOURCE=${page_source}"
            "-DOUTPUT=${page}" "-DVERSION=${PROJECT_VERSION}" "-DTITLE=${title}"
            -P "${PROJECT_SOURCE_DIR}/cmake/ManualPage.cmake"
    COMMAND "${UNCLIST_GZIP}" -9nf "${page}"
    DEPENDS "${page_source}" "${PROJECT_SOURCE_DIR}/cmake/ManualPage.cmake"
    COMMENT "Writing the manual page of ${program} ${PROJECT_VERSION}"
    VERBATIM)
  add_custom_target(${program}_manual_page ALL DEPENDS "${page}.gz")
  install(FILES "${page}.gz" DESTINATION share/man/man1)
endfunction()
