file(REMOVE_RECURSE
  "CMakeFiles/dualsweep.reference-large.dir/matrix-vector/dualsweep.cpp.o"
  "CMakeFiles/dualsweep.reference-large.dir/matrix-vector/dualsweep.cpp.o.d"
  "bin/reference-large/dualsweep"
  "bin/reference-large/dualsweep.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/dualsweep.reference-large.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
