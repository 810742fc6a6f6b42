file(REMOVE_RECURSE
  "CMakeFiles/dualsweep.optimised.dir/matrix-vector/dualsweep.cpp.o"
  "CMakeFiles/dualsweep.optimised.dir/matrix-vector/dualsweep.cpp.o.d"
  "bin/optimised/dualsweep"
  "bin/optimised/dualsweep.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/dualsweep.optimised.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
