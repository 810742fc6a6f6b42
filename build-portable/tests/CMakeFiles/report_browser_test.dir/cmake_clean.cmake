file(REMOVE_RECURSE
  "CMakeFiles/report_browser_test.dir/report_browser_test.cpp.o"
  "CMakeFiles/report_browser_test.dir/report_browser_test.cpp.o.d"
  "report_browser_test"
  "report_browser_test.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/report_browser_test.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
