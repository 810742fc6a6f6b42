file(REMOVE_RECURSE
  "CMakeFiles/transpass_kernel_test.dir/transpass_kernel_test.cpp.o"
  "CMakeFiles/transpass_kernel_test.dir/transpass_kernel_test.cpp.o.d"
  "transpass_kernel_test"
  "transpass_kernel_test.pdb"
  "transpass_kernel_test[1]_tests.cmake"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/transpass_kernel_test.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
