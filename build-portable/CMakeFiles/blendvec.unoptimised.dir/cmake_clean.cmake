file(REMOVE_RECURSE
  "CMakeFiles/blendvec.unoptimised.dir/matrix-vector/blendvec.cpp.o"
  "CMakeFiles/blendvec.unoptimised.dir/matrix-vector/blendvec.cpp.o.d"
  "bin/unoptimised/blendvec"
  "bin/unoptimised/blendvec.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/blendvec.unoptimised.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
