file(REMOVE_RECURSE
  "CMakeFiles/rankchain.reference.dir/matrix-vector/rankchain.cpp.o"
  "CMakeFiles/rankchain.reference.dir/matrix-vector/rankchain.cpp.o.d"
  "bin/reference/rankchain"
  "bin/reference/rankchain.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/rankchain.reference.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
