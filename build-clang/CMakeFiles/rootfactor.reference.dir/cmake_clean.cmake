file(REMOVE_RECURSE
  "CMakeFiles/rootfactor.reference.dir/factorisations/rootfactor.cpp.o"
  "CMakeFiles/rootfactor.reference.dir/factorisations/rootfactor.cpp.o.d"
  "bin/reference/rootfactor"
  "bin/reference/rootfactor.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/rootfactor.reference.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
