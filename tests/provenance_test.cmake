# The provenance a build records, on a scratch repository: the commit and
# "dirty false" for a clean tree, "dirty true" after an uncommitted edit and
# with an untracked file, and "commit unknown" outside a repository.
#   cmake -DSCRIPT=<runner/provenance.cmake> -DWORK=<scratch dir> -P provenance_test.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/tree)
# The scratch tree may lie inside another repository (a build directory in
# the source tree): git must not find that one.
set(ENV{GIT_CEILING_DIRECTORIES} ${WORK})
set(output ${WORK}/provenance.txt)

function(git)
  execute_process(COMMAND git -C ${WORK}/tree -c user.name=test -c user.email=test@example.org ${ARGN}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "git ${ARGN}: ${err}")
  endif()
  set(git_output "${out}" PARENT_SCOPE)
endfunction()

function(expect_provenance what commit dirty)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${WORK}/tree -DOUTPUT=${output} -P ${SCRIPT}
                  RESULT_VARIABLE status)
  file(READ ${output} text)
  if(NOT status EQUAL 0 OR NOT text STREQUAL "commit ${commit}\ndirty ${dirty}\n")
    message(FATAL_ERROR "${what}: expected commit ${commit}, dirty ${dirty}; recorded:\n${text}")
  endif()
endfunction()

expect_provenance("no repository" unknown false)
git(init -q)
file(WRITE ${WORK}/tree/source.cpp "int main() { return 0; }\n")
git(add source.cpp)
git(commit -q -m first)
git(rev-parse HEAD)
string(STRIP "${git_output}" commit)
expect_provenance("clean tree" ${commit} false)
file(APPEND ${WORK}/tree/source.cpp "// edited\n")
expect_provenance("edited tracked file" ${commit} true)
git(checkout -q -- source.cpp)
expect_provenance("edit undone" ${commit} false)
file(WRITE ${WORK}/tree/new.cpp "\n")
expect_provenance("untracked file" ${commit} true)
file(REMOVE_RECURSE ${WORK})
