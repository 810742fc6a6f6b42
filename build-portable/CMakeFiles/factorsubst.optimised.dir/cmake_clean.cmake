file(REMOVE_RECURSE
  "CMakeFiles/factorsubst.optimised.dir/factorisations/factorsubst.cpp.o"
  "CMakeFiles/factorsubst.optimised.dir/factorisations/factorsubst.cpp.o.d"
  "bin/optimised/factorsubst"
  "bin/optimised/factorsubst.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/factorsubst.optimised.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
