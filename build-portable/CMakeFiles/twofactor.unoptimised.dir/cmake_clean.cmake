file(REMOVE_RECURSE
  "CMakeFiles/twofactor.unoptimised.dir/factorisations/twofactor.cpp.o"
  "CMakeFiles/twofactor.unoptimised.dir/factorisations/twofactor.cpp.o.d"
  "bin/unoptimised/twofactor"
  "bin/unoptimised/twofactor.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/twofactor.unoptimised.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
