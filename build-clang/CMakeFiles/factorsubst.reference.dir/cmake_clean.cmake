file(REMOVE_RECURSE
  "CMakeFiles/factorsubst.reference.dir/factorisations/factorsubst.cpp.o"
  "CMakeFiles/factorsubst.reference.dir/factorisations/factorsubst.cpp.o.d"
  "bin/reference/factorsubst"
  "bin/reference/factorsubst.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/factorsubst.reference.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
