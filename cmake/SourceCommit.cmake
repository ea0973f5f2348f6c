# The commit the programs are built from, for their --version: run by the build
# (cmake -P) before the command kit is compiled, every time, with
#   -DSOURCE_DIR=the source tree -DOUTPUT=the header to write
# It writes OUTPUT, which defines UNCLIST_SOURCE_COMMIT as
#   "built from commit HASH"             the tree is that commit's,
#   "built from commit HASH, modified"   a tracked file differs from it (files git does
#                                        not track are not looked at),
#   "built from an unknown commit"       the source tree is not the top of a git
#                                        checkout (an unpacked archive), or git is
#                                        missing or refuses it,
# and the same words with a line end in OUTPUT.txt, for the tests. Nothing but git's
# answers goes in (no time, no path), so two builds of one commit give the same bytes.
# Each file is written only when its words change, so the kit is compiled again only then.
find_program(git_program git)
set(words "built from an unknown commit")
if(git_program)
  execute_process(COMMAND "${git_program}" -C "${SOURCE_DIR}" rev-parse --show-toplevel
    OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
  if(NOT failed)
    file(REAL_PATH "${SOURCE_DIR}" source_path)
    file(REAL_PATH "${top}" top_path)
  endif()
  # A source tree inside another project's checkout is not that project's commit.
  if(NOT failed AND top_path STREQUAL source_path)
    execute_process(COMMAND "${git_program}" -C "${SOURCE_DIR}" rev-parse --verify HEAD
      OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
    # Read-only: no refresh of the index written back, whoever else runs git there.
    execute_process(COMMAND "${git_program}" --no-optional-locks -C "${SOURCE_DIR}"
        status --porcelain --untracked-files=no
      OUTPUT_VARIABLE changes ERROR_QUIET RESULT_VARIABLE status_failed)
    if(NOT failed AND NOT status_failed AND commit MATCHES "^[0-9a-f]+$")
      set(words "built from commit ${commit}")
      if(NOT changes STREQUAL "")
        string(APPEND words ", modified")
      endif()
    endif()
  endif()
endif()

# write_if_changed(FILE TEXT)
function(write_if_changed file text)
  if(EXISTS "${file}")
    file(READ "${file}" old)
    if(old STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE "${file}" "${text}")
endfunction()
write_if_changed("${OUTPUT}"
  "// Written by cmake/SourceCommit.cmake at build time.\n#define UNCLIST_SOURCE_COMMIT \"${words}\"\n")
write_if_changed("${OUTPUT}.txt" "${words}\n")
