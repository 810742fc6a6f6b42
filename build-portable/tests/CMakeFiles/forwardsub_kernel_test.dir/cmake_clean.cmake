file(REMOVE_RECURSE
  "CMakeFiles/forwardsub_kernel_test.dir/forwardsub_kernel_test.cpp.o"
  "CMakeFiles/forwardsub_kernel_test.dir/forwardsub_kernel_test.cpp.o.d"
  "forwardsub_kernel_test"
  "forwardsub_kernel_test.pdb"
  "forwardsub_kernel_test[1]_tests.cmake"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/forwardsub_kernel_test.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
