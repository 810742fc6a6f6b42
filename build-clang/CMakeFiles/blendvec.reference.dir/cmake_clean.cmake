file(REMOVE_RECURSE
  "CMakeFiles/blendvec.reference.dir/matrix-vector/blendvec.cpp.o"
  "CMakeFiles/blendvec.reference.dir/matrix-vector/blendvec.cpp.o.d"
  "bin/reference/blendvec"
  "bin/reference/blendvec.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/blendvec.reference.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
