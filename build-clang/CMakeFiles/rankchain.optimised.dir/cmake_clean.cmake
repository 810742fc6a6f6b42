file(REMOVE_RECURSE
  "CMakeFiles/rankchain.optimised.dir/matrix-vector/rankchain.cpp.o"
  "CMakeFiles/rankchain.optimised.dir/matrix-vector/rankchain.cpp.o.d"
  "bin/optimised/rankchain"
  "bin/optimised/rankchain.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/rankchain.optimised.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
