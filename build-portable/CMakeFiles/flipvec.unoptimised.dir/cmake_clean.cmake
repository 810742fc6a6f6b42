file(REMOVE_RECURSE
  "CMakeFiles/flipvec.unoptimised.dir/matrix-vector/flipvec.cpp.o"
  "CMakeFiles/flipvec.unoptimised.dir/matrix-vector/flipvec.cpp.o.d"
  "bin/unoptimised/flipvec"
  "bin/unoptimised/flipvec.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/flipvec.unoptimised.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
