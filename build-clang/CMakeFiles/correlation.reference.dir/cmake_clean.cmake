file(REMOVE_RECURSE
  "CMakeFiles/correlation.reference.dir/statistics/correlation.cpp.o"
  "CMakeFiles/correlation.reference.dir/statistics/correlation.cpp.o.d"
  "bin/reference/correlation"
  "bin/reference/correlation.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/correlation.reference.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
