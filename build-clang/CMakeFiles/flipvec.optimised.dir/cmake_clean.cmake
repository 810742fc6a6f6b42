file(REMOVE_RECURSE
  "CMakeFiles/flipvec.optimised.dir/matrix-vector/flipvec.cpp.o"
  "CMakeFiles/flipvec.optimised.dir/matrix-vector/flipvec.cpp.o.d"
  "bin/optimised/flipvec"
  "bin/optimised/flipvec.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/flipvec.optimised.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
