file(REMOVE_RECURSE
  "CMakeFiles/rootfactor.optimised.dir/factorisations/rootfactor.cpp.o"
  "CMakeFiles/rootfactor.optimised.dir/factorisations/rootfactor.cpp.o.d"
  "bin/optimised/rootfactor"
  "bin/optimised/rootfactor.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/rootfactor.optimised.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
