file(REMOVE_RECURSE
  "CMakeFiles/rootfactor.unoptimised.dir/factorisations/rootfactor.cpp.o"
  "CMakeFiles/rootfactor.unoptimised.dir/factorisations/rootfactor.cpp.o.d"
  "bin/unoptimised/rootfactor"
  "bin/unoptimised/rootfactor.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/rootfactor.unoptimised.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
