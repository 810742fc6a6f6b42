file(REMOVE_RECURSE
  "CMakeFiles/rankchain.unoptimised.dir/matrix-vector/rankchain.cpp.o"
  "CMakeFiles/rankchain.unoptimised.dir/matrix-vector/rankchain.cpp.o.d"
  "bin/unoptimised/rankchain"
  "bin/unoptimised/rankchain.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/rankchain.unoptimised.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
