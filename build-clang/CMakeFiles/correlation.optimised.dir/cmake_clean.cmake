file(REMOVE_RECURSE
  "CMakeFiles/correlation.optimised.dir/statistics/correlation.cpp.o"
  "CMakeFiles/correlation.optimised.dir/statistics/correlation.cpp.o.d"
  "bin/optimised/correlation"
  "bin/optimised/correlation.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/correlation.optimised.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
