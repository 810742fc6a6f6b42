file(REMOVE_RECURSE
  "CMakeFiles/covariance_kernel_test.dir/covariance_kernel_test.cpp.o"
  "CMakeFiles/covariance_kernel_test.dir/covariance_kernel_test.cpp.o.d"
  "covariance_kernel_test"
  "covariance_kernel_test.pdb"
  "covariance_kernel_test[1]_tests.cmake"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/covariance_kernel_test.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
