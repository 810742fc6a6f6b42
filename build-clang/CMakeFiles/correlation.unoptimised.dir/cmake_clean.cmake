file(REMOVE_RECURSE
  "CMakeFiles/correlation.unoptimised.dir/statistics/correlation.cpp.o"
  "CMakeFiles/correlation.unoptimised.dir/statistics/correlation.cpp.o.d"
  "bin/unoptimised/correlation"
  "bin/unoptimised/correlation.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/correlation.unoptimised.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
