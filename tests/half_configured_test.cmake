# A build directory left by a configure that failed halfway (a CMakeCache.txt
# and no build files): `make configure`, which `make build`, `make test` and
# `make run` start with, configures it again, and it then builds.
#   cmake -DSOURCE_DIR=<tree> -DWORK=<scratch build dir> -P half_configured_test.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/CMakeCache.txt "CMAKE_HOME_DIRECTORY:INTERNAL=${SOURCE_DIR}\n")
execute_process(COMMAND make -C ${SOURCE_DIR} configure BUILD=${WORK} "CMAKE_OPTIONS=-DSORVANTEL_TESTS=OFF"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT EXISTS ${WORK}/Makefile)
  message(FATAL_ERROR "make configure on a half-configured build failed:\n${out}\n${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK} --target sorvantel_provenance
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT EXISTS ${WORK}/provenance.txt)
  message(FATAL_ERROR "the reconfigured build does not build:\n${out}\n${err}")
endif()
file(REMOVE_RECURSE ${WORK})
