file(REMOVE_RECURSE
  "CMakeFiles/runtime_test.dir/__/utilities/sorvantel.cpp.o"
  "CMakeFiles/runtime_test.dir/__/utilities/sorvantel.cpp.o.d"
  "CMakeFiles/runtime_test.dir/runtime_test.cpp.o"
  "CMakeFiles/runtime_test.dir/runtime_test.cpp.o.d"
  "runtime_test"
  "runtime_test.pdb"
  "runtime_test[1]_tests.cmake"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/runtime_test.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
