file(REMOVE_RECURSE
  "CMakeFiles/twofactor.optimised.dir/factorisations/twofactor.cpp.o"
  "CMakeFiles/twofactor.optimised.dir/factorisations/twofactor.cpp.o.d"
  "bin/optimised/twofactor"
  "bin/optimised/twofactor.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/twofactor.optimised.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
