file(REMOVE_RECURSE
  "CMakeFiles/absorbcube_kernel_test.dir/absorbcube_kernel_test.cpp.o"
  "CMakeFiles/absorbcube_kernel_test.dir/absorbcube_kernel_test.cpp.o.d"
  "absorbcube_kernel_test"
  "absorbcube_kernel_test.pdb"
  "absorbcube_kernel_test[1]_tests.cmake"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/absorbcube_kernel_test.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
