file(REMOVE_RECURSE
  "CMakeFiles/scaleprod_kernel_test.dir/scaleprod_kernel_test.cpp.o"
  "CMakeFiles/scaleprod_kernel_test.dir/scaleprod_kernel_test.cpp.o.d"
  "scaleprod_kernel_test"
  "scaleprod_kernel_test.pdb"
  "scaleprod_kernel_test[1]_tests.cmake"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/scaleprod_kernel_test.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
