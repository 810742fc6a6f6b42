file(REMOVE_RECURSE
  "CMakeFiles/covariance.optimised.dir/statistics/covariance.cpp.o"
  "CMakeFiles/covariance.optimised.dir/statistics/covariance.cpp.o.d"
  "bin/optimised/covariance"
  "bin/optimised/covariance.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/covariance.optimised.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
