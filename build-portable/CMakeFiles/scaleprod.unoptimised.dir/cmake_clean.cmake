file(REMOVE_RECURSE
  "CMakeFiles/scaleprod.unoptimised.dir/matrix-products/scaleprod.cpp.o"
  "CMakeFiles/scaleprod.unoptimised.dir/matrix-products/scaleprod.cpp.o.d"
  "bin/unoptimised/scaleprod"
  "bin/unoptimised/scaleprod.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/scaleprod.unoptimised.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
