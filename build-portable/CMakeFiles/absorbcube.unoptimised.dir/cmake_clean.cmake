file(REMOVE_RECURSE
  "CMakeFiles/absorbcube.unoptimised.dir/stencils/absorbcube.cpp.o"
  "CMakeFiles/absorbcube.unoptimised.dir/stencils/absorbcube.cpp.o.d"
  "bin/unoptimised/absorbcube"
  "bin/unoptimised/absorbcube.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/absorbcube.unoptimised.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
