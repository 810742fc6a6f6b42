
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/wt/factor/runner/build_layout.cpp" "runner/CMakeFiles/sorvantel_runner.dir/build_layout.cpp.o" "gcc" "runner/CMakeFiles/sorvantel_runner.dir/build_layout.cpp.o.d"
  "/work/wt/factor/runner/command_options.cpp" "runner/CMakeFiles/sorvantel_runner.dir/command_options.cpp.o" "gcc" "runner/CMakeFiles/sorvantel_runner.dir/command_options.cpp.o.d"
  "/work/wt/factor/runner/commands_list.cpp" "runner/CMakeFiles/sorvantel_runner.dir/commands_list.cpp.o" "gcc" "runner/CMakeFiles/sorvantel_runner.dir/commands_list.cpp.o.d"
  "/work/wt/factor/runner/commands_machine.cpp" "runner/CMakeFiles/sorvantel_runner.dir/commands_machine.cpp.o" "gcc" "runner/CMakeFiles/sorvantel_runner.dir/commands_machine.cpp.o.d"
  "/work/wt/factor/runner/commands_run.cpp" "runner/CMakeFiles/sorvantel_runner.dir/commands_run.cpp.o" "gcc" "runner/CMakeFiles/sorvantel_runner.dir/commands_run.cpp.o.d"
  "/work/wt/factor/runner/commands_verify.cpp" "runner/CMakeFiles/sorvantel_runner.dir/commands_verify.cpp.o" "gcc" "runner/CMakeFiles/sorvantel_runner.dir/commands_verify.cpp.o.d"
  "/work/wt/factor/runner/compare.cpp" "runner/CMakeFiles/sorvantel_runner.dir/compare.cpp.o" "gcc" "runner/CMakeFiles/sorvantel_runner.dir/compare.cpp.o.d"
  "/work/wt/factor/runner/digest.cpp" "runner/CMakeFiles/sorvantel_runner.dir/digest.cpp.o" "gcc" "runner/CMakeFiles/sorvantel_runner.dir/digest.cpp.o.d"
  "/work/wt/factor/runner/dump_compare.cpp" "runner/CMakeFiles/sorvantel_runner.dir/dump_compare.cpp.o" "gcc" "runner/CMakeFiles/sorvantel_runner.dir/dump_compare.cpp.o.d"
  "/work/wt/factor/runner/machine.cpp" "runner/CMakeFiles/sorvantel_runner.dir/machine.cpp.o" "gcc" "runner/CMakeFiles/sorvantel_runner.dir/machine.cpp.o.d"
  "/work/wt/factor/runner/markup.cpp" "runner/CMakeFiles/sorvantel_runner.dir/markup.cpp.o" "gcc" "runner/CMakeFiles/sorvantel_runner.dir/markup.cpp.o.d"
  "/work/wt/factor/runner/process.cpp" "runner/CMakeFiles/sorvantel_runner.dir/process.cpp.o" "gcc" "runner/CMakeFiles/sorvantel_runner.dir/process.cpp.o.d"
  "/work/wt/factor/runner/programs.cpp" "runner/CMakeFiles/sorvantel_runner.dir/programs.cpp.o" "gcc" "runner/CMakeFiles/sorvantel_runner.dir/programs.cpp.o.d"
  "/work/wt/factor/runner/programs_factorisations.cpp" "runner/CMakeFiles/sorvantel_runner.dir/programs_factorisations.cpp.o" "gcc" "runner/CMakeFiles/sorvantel_runner.dir/programs_factorisations.cpp.o.d"
  "/work/wt/factor/runner/programs_matrix_products.cpp" "runner/CMakeFiles/sorvantel_runner.dir/programs_matrix_products.cpp.o" "gcc" "runner/CMakeFiles/sorvantel_runner.dir/programs_matrix_products.cpp.o.d"
  "/work/wt/factor/runner/programs_matrix_vector.cpp" "runner/CMakeFiles/sorvantel_runner.dir/programs_matrix_vector.cpp.o" "gcc" "runner/CMakeFiles/sorvantel_runner.dir/programs_matrix_vector.cpp.o.d"
  "/work/wt/factor/runner/programs_paths_and_tables.cpp" "runner/CMakeFiles/sorvantel_runner.dir/programs_paths_and_tables.cpp.o" "gcc" "runner/CMakeFiles/sorvantel_runner.dir/programs_paths_and_tables.cpp.o.d"
  "/work/wt/factor/runner/programs_statistics.cpp" "runner/CMakeFiles/sorvantel_runner.dir/programs_statistics.cpp.o" "gcc" "runner/CMakeFiles/sorvantel_runner.dir/programs_statistics.cpp.o.d"
  "/work/wt/factor/runner/programs_stencils.cpp" "runner/CMakeFiles/sorvantel_runner.dir/programs_stencils.cpp.o" "gcc" "runner/CMakeFiles/sorvantel_runner.dir/programs_stencils.cpp.o.d"
  "/work/wt/factor/runner/report.cpp" "runner/CMakeFiles/sorvantel_runner.dir/report.cpp.o" "gcc" "runner/CMakeFiles/sorvantel_runner.dir/report.cpp.o.d"
  "/work/wt/factor/runner/report_charts.cpp" "runner/CMakeFiles/sorvantel_runner.dir/report_charts.cpp.o" "gcc" "runner/CMakeFiles/sorvantel_runner.dir/report_charts.cpp.o.d"
  "/work/wt/factor/runner/results.cpp" "runner/CMakeFiles/sorvantel_runner.dir/results.cpp.o" "gcc" "runner/CMakeFiles/sorvantel_runner.dir/results.cpp.o.d"
  "/work/wt/factor/runner/results_reader.cpp" "runner/CMakeFiles/sorvantel_runner.dir/results_reader.cpp.o" "gcc" "runner/CMakeFiles/sorvantel_runner.dir/results_reader.cpp.o.d"
  "/work/wt/factor/runner/statistics.cpp" "runner/CMakeFiles/sorvantel_runner.dir/statistics.cpp.o" "gcc" "runner/CMakeFiles/sorvantel_runner.dir/statistics.cpp.o.d"
  "/work/wt/factor/runner/svg_chart.cpp" "runner/CMakeFiles/sorvantel_runner.dir/svg_chart.cpp.o" "gcc" "runner/CMakeFiles/sorvantel_runner.dir/svg_chart.cpp.o.d"
  "/work/wt/factor/runner/system_info.cpp" "runner/CMakeFiles/sorvantel_runner.dir/system_info.cpp.o" "gcc" "runner/CMakeFiles/sorvantel_runner.dir/system_info.cpp.o.d"
  "/work/wt/factor/runner/text_format.cpp" "runner/CMakeFiles/sorvantel_runner.dir/text_format.cpp.o" "gcc" "runner/CMakeFiles/sorvantel_runner.dir/text_format.cpp.o.d"
  "/work/wt/factor/runner/text_table.cpp" "runner/CMakeFiles/sorvantel_runner.dir/text_table.cpp.o" "gcc" "runner/CMakeFiles/sorvantel_runner.dir/text_table.cpp.o.d"
  "/work/wt/factor/runner/verification.cpp" "runner/CMakeFiles/sorvantel_runner.dir/verification.cpp.o" "gcc" "runner/CMakeFiles/sorvantel_runner.dir/verification.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
