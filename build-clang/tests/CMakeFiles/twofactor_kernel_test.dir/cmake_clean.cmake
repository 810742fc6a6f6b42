file(REMOVE_RECURSE
  "CMakeFiles/twofactor_kernel_test.dir/twofactor_kernel_test.cpp.o"
  "CMakeFiles/twofactor_kernel_test.dir/twofactor_kernel_test.cpp.o.d"
  "twofactor_kernel_test"
  "twofactor_kernel_test.pdb"
  "twofactor_kernel_test[1]_tests.cmake"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/twofactor_kernel_test.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
