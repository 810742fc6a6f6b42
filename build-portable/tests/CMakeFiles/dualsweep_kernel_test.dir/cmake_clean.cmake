file(REMOVE_RECURSE
  "CMakeFiles/dualsweep_kernel_test.dir/dualsweep_kernel_test.cpp.o"
  "CMakeFiles/dualsweep_kernel_test.dir/dualsweep_kernel_test.cpp.o.d"
  "dualsweep_kernel_test"
  "dualsweep_kernel_test.pdb"
  "dualsweep_kernel_test[1]_tests.cmake"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/dualsweep_kernel_test.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
