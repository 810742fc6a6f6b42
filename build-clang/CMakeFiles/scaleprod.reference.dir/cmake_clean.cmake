file(REMOVE_RECURSE
  "CMakeFiles/scaleprod.reference.dir/matrix-products/scaleprod.cpp.o"
  "CMakeFiles/scaleprod.reference.dir/matrix-products/scaleprod.cpp.o.d"
  "bin/reference/scaleprod"
  "bin/reference/scaleprod.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/scaleprod.reference.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
