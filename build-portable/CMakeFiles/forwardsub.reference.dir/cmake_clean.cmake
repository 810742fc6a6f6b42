file(REMOVE_RECURSE
  "CMakeFiles/forwardsub.reference.dir/factorisations/forwardsub.cpp.o"
  "CMakeFiles/forwardsub.reference.dir/factorisations/forwardsub.cpp.o.d"
  "bin/reference/forwardsub"
  "bin/reference/forwardsub.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/forwardsub.reference.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
