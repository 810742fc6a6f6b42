file(REMOVE_RECURSE
  "CMakeFiles/absorbcube.optimised.dir/stencils/absorbcube.cpp.o"
  "CMakeFiles/absorbcube.optimised.dir/stencils/absorbcube.cpp.o.d"
  "bin/optimised/absorbcube"
  "bin/optimised/absorbcube.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/absorbcube.optimised.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
