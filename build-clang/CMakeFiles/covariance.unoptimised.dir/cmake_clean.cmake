file(REMOVE_RECURSE
  "CMakeFiles/covariance.unoptimised.dir/statistics/covariance.cpp.o"
  "CMakeFiles/covariance.unoptimised.dir/statistics/covariance.cpp.o.d"
  "bin/unoptimised/covariance"
  "bin/unoptimised/covariance.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/covariance.unoptimised.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
