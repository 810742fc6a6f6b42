file(REMOVE_RECURSE
  "CMakeFiles/factorsubst_kernel_test.dir/factorsubst_kernel_test.cpp.o"
  "CMakeFiles/factorsubst_kernel_test.dir/factorsubst_kernel_test.cpp.o.d"
  "factorsubst_kernel_test"
  "factorsubst_kernel_test.pdb"
  "factorsubst_kernel_test[1]_tests.cmake"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/factorsubst_kernel_test.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
