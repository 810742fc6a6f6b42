file(REMOVE_RECURSE
  "CMakeFiles/runner_test.dir/runner_compare_test.cpp.o"
  "CMakeFiles/runner_test.dir/runner_compare_test.cpp.o.d"
  "CMakeFiles/runner_test.dir/runner_digest_test.cpp.o"
  "CMakeFiles/runner_test.dir/runner_digest_test.cpp.o.d"
  "CMakeFiles/runner_test.dir/runner_dump_compare_test.cpp.o"
  "CMakeFiles/runner_test.dir/runner_dump_compare_test.cpp.o.d"
  "CMakeFiles/runner_test.dir/runner_machine_test.cpp.o"
  "CMakeFiles/runner_test.dir/runner_machine_test.cpp.o.d"
  "CMakeFiles/runner_test.dir/runner_options_test.cpp.o"
  "CMakeFiles/runner_test.dir/runner_options_test.cpp.o.d"
  "CMakeFiles/runner_test.dir/runner_process_test.cpp.o"
  "CMakeFiles/runner_test.dir/runner_process_test.cpp.o.d"
  "CMakeFiles/runner_test.dir/runner_report_test.cpp.o"
  "CMakeFiles/runner_test.dir/runner_report_test.cpp.o.d"
  "CMakeFiles/runner_test.dir/runner_results_test.cpp.o"
  "CMakeFiles/runner_test.dir/runner_results_test.cpp.o.d"
  "CMakeFiles/runner_test.dir/runner_statistics_test.cpp.o"
  "CMakeFiles/runner_test.dir/runner_statistics_test.cpp.o.d"
  "CMakeFiles/runner_test.dir/runner_system_info_test.cpp.o"
  "CMakeFiles/runner_test.dir/runner_system_info_test.cpp.o.d"
  "CMakeFiles/runner_test.dir/runner_time_line_test.cpp.o"
  "CMakeFiles/runner_test.dir/runner_time_line_test.cpp.o.d"
  "CMakeFiles/runner_test.dir/runner_verify_test.cpp.o"
  "CMakeFiles/runner_test.dir/runner_verify_test.cpp.o.d"
  "runner_test"
  "runner_test.pdb"
  "runner_test[1]_tests.cmake"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/runner_test.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
