file(REMOVE_RECURSE
  "CMakeFiles/factorsubst.unoptimised.dir/factorisations/factorsubst.cpp.o"
  "CMakeFiles/factorsubst.unoptimised.dir/factorisations/factorsubst.cpp.o.d"
  "bin/unoptimised/factorsubst"
  "bin/unoptimised/factorsubst.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/factorsubst.unoptimised.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
