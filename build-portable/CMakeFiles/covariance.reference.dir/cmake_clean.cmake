file(REMOVE_RECURSE
  "CMakeFiles/covariance.reference.dir/statistics/covariance.cpp.o"
  "CMakeFiles/covariance.reference.dir/statistics/covariance.cpp.o.d"
  "bin/reference/covariance"
  "bin/reference/covariance.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/covariance.reference.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
