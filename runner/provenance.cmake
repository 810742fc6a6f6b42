# Records the source tree a build is made from, at build time:
#   cmake -DSOURCE_DIR=<tree> -DOUTPUT=<file> -P provenance.cmake
# writes "commit <hash>" (or "commit unknown" without git or a repository)
# and "dirty true|false" (true when git status shows a change to a tracked
# file or a file that is neither tracked nor ignored). The file is rewritten
# only when that changes, so an unchanged tree rebuilds nothing.
find_program(GIT_EXECUTABLE git)
set(commit unknown)
set(dirty false)
if(GIT_EXECUTABLE)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} rev-parse --verify HEAD
                  OUTPUT_VARIABLE head RESULT_VARIABLE head_status
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(head_status EQUAL 0 AND head MATCHES "^[0-9a-f]+$")
    set(commit ${head})
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} status --porcelain --untracked-files=normal
                    OUTPUT_VARIABLE changes RESULT_VARIABLE status_status ERROR_QUIET)
    if(NOT status_status EQUAL 0 OR NOT changes STREQUAL "")
      set(dirty true)
    endif()
  endif()
endif()
set(text "commit ${commit}\ndirty ${dirty}\n")
set(previous "")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} previous)
endif()
if(NOT previous STREQUAL text)
  file(WRITE ${OUTPUT}.new "${text}")
  file(RENAME ${OUTPUT}.new ${OUTPUT})
endif()
