file(REMOVE_RECURSE
  "CMakeFiles/rootfactor_kernel_test.dir/rootfactor_kernel_test.cpp.o"
  "CMakeFiles/rootfactor_kernel_test.dir/rootfactor_kernel_test.cpp.o.d"
  "rootfactor_kernel_test"
  "rootfactor_kernel_test.pdb"
  "rootfactor_kernel_test[1]_tests.cmake"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/rootfactor_kernel_test.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
