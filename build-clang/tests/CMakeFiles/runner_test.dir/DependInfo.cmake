
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/wt/factor/tests/runner_compare_test.cpp" "tests/CMakeFiles/runner_test.dir/runner_compare_test.cpp.o" "gcc" "tests/CMakeFiles/runner_test.dir/runner_compare_test.cpp.o.d"
  "/work/wt/factor/tests/runner_digest_test.cpp" "tests/CMakeFiles/runner_test.dir/runner_digest_test.cpp.o" "gcc" "tests/CMakeFiles/runner_test.dir/runner_digest_test.cpp.o.d"
  "/work/wt/factor/tests/runner_dump_compare_test.cpp" "tests/CMakeFiles/runner_test.dir/runner_dump_compare_test.cpp.o" "gcc" "tests/CMakeFiles/runner_test.dir/runner_dump_compare_test.cpp.o.d"
  "/work/wt/factor/tests/runner_machine_test.cpp" "tests/CMakeFiles/runner_test.dir/runner_machine_test.cpp.o" "gcc" "tests/CMakeFiles/runner_test.dir/runner_machine_test.cpp.o.d"
  "/work/wt/factor/tests/runner_options_test.cpp" "tests/CMakeFiles/runner_test.dir/runner_options_test.cpp.o" "gcc" "tests/CMakeFiles/runner_test.dir/runner_options_test.cpp.o.d"
  "/work/wt/factor/tests/runner_process_test.cpp" "tests/CMakeFiles/runner_test.dir/runner_process_test.cpp.o" "gcc" "tests/CMakeFiles/runner_test.dir/runner_process_test.cpp.o.d"
  "/work/wt/factor/tests/runner_report_test.cpp" "tests/CMakeFiles/runner_test.dir/runner_report_test.cpp.o" "gcc" "tests/CMakeFiles/runner_test.dir/runner_report_test.cpp.o.d"
  "/work/wt/factor/tests/runner_results_test.cpp" "tests/CMakeFiles/runner_test.dir/runner_results_test.cpp.o" "gcc" "tests/CMakeFiles/runner_test.dir/runner_results_test.cpp.o.d"
  "/work/wt/factor/tests/runner_statistics_test.cpp" "tests/CMakeFiles/runner_test.dir/runner_statistics_test.cpp.o" "gcc" "tests/CMakeFiles/runner_test.dir/runner_statistics_test.cpp.o.d"
  "/work/wt/factor/tests/runner_system_info_test.cpp" "tests/CMakeFiles/runner_test.dir/runner_system_info_test.cpp.o" "gcc" "tests/CMakeFiles/runner_test.dir/runner_system_info_test.cpp.o.d"
  "/work/wt/factor/tests/runner_time_line_test.cpp" "tests/CMakeFiles/runner_test.dir/runner_time_line_test.cpp.o" "gcc" "tests/CMakeFiles/runner_test.dir/runner_time_line_test.cpp.o.d"
  "/work/wt/factor/tests/runner_verify_test.cpp" "tests/CMakeFiles/runner_test.dir/runner_verify_test.cpp.o" "gcc" "tests/CMakeFiles/runner_test.dir/runner_verify_test.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  "/work/wt/factor/build-clang/runner/CMakeFiles/sorvantel_runner.dir/DependInfo.cmake"
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
