file(REMOVE_RECURSE
  "CMakeFiles/blendvec.optimised.dir/matrix-vector/blendvec.cpp.o"
  "CMakeFiles/blendvec.optimised.dir/matrix-vector/blendvec.cpp.o.d"
  "bin/optimised/blendvec"
  "bin/optimised/blendvec.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/blendvec.optimised.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
