file(REMOVE_RECURSE
  "CMakeFiles/twofactor.reference.dir/factorisations/twofactor.cpp.o"
  "CMakeFiles/twofactor.reference.dir/factorisations/twofactor.cpp.o.d"
  "bin/reference/twofactor"
  "bin/reference/twofactor.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/twofactor.reference.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
