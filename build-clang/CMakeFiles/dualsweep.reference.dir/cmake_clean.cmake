file(REMOVE_RECURSE
  "CMakeFiles/dualsweep.reference.dir/matrix-vector/dualsweep.cpp.o"
  "CMakeFiles/dualsweep.reference.dir/matrix-vector/dualsweep.cpp.o.d"
  "bin/reference/dualsweep"
  "bin/reference/dualsweep.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/dualsweep.reference.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
