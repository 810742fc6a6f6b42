file(REMOVE_RECURSE
  "CMakeFiles/flipvec.reference.dir/matrix-vector/flipvec.cpp.o"
  "CMakeFiles/flipvec.reference.dir/matrix-vector/flipvec.cpp.o.d"
  "bin/reference/flipvec"
  "bin/reference/flipvec.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/flipvec.reference.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
