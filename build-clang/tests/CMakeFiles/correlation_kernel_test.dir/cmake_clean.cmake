file(REMOVE_RECURSE
  "CMakeFiles/correlation_kernel_test.dir/correlation_kernel_test.cpp.o"
  "CMakeFiles/correlation_kernel_test.dir/correlation_kernel_test.cpp.o.d"
  "correlation_kernel_test"
  "correlation_kernel_test.pdb"
  "correlation_kernel_test[1]_tests.cmake"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/correlation_kernel_test.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
