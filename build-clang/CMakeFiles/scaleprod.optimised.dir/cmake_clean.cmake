file(REMOVE_RECURSE
  "CMakeFiles/scaleprod.optimised.dir/matrix-products/scaleprod.cpp.o"
  "CMakeFiles/scaleprod.optimised.dir/matrix-products/scaleprod.cpp.o.d"
  "bin/optimised/scaleprod"
  "bin/optimised/scaleprod.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/scaleprod.optimised.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
