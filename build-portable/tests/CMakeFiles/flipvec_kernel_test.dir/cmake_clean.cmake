file(REMOVE_RECURSE
  "CMakeFiles/flipvec_kernel_test.dir/flipvec_kernel_test.cpp.o"
  "CMakeFiles/flipvec_kernel_test.dir/flipvec_kernel_test.cpp.o.d"
  "flipvec_kernel_test"
  "flipvec_kernel_test.pdb"
  "flipvec_kernel_test[1]_tests.cmake"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/flipvec_kernel_test.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
