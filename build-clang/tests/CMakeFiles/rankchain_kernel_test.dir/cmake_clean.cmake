file(REMOVE_RECURSE
  "CMakeFiles/rankchain_kernel_test.dir/rankchain_kernel_test.cpp.o"
  "CMakeFiles/rankchain_kernel_test.dir/rankchain_kernel_test.cpp.o.d"
  "rankchain_kernel_test"
  "rankchain_kernel_test.pdb"
  "rankchain_kernel_test[1]_tests.cmake"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/rankchain_kernel_test.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
