file(REMOVE_RECURSE
  "CMakeFiles/dualsweep.unoptimised.dir/matrix-vector/dualsweep.cpp.o"
  "CMakeFiles/dualsweep.unoptimised.dir/matrix-vector/dualsweep.cpp.o.d"
  "bin/unoptimised/dualsweep"
  "bin/unoptimised/dualsweep.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/dualsweep.unoptimised.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
