file(REMOVE_RECURSE
  "CMakeFiles/absorbcube.reference.dir/stencils/absorbcube.cpp.o"
  "CMakeFiles/absorbcube.reference.dir/stencils/absorbcube.cpp.o.d"
  "bin/reference/absorbcube"
  "bin/reference/absorbcube.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/absorbcube.reference.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
