file(REMOVE_RECURSE
  "CMakeFiles/blendvec_kernel_test.dir/blendvec_kernel_test.cpp.o"
  "CMakeFiles/blendvec_kernel_test.dir/blendvec_kernel_test.cpp.o.d"
  "blendvec_kernel_test"
  "blendvec_kernel_test.pdb"
  "blendvec_kernel_test[1]_tests.cmake"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/blendvec_kernel_test.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
