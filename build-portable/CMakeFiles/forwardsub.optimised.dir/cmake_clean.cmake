file(REMOVE_RECURSE
  "CMakeFiles/forwardsub.optimised.dir/factorisations/forwardsub.cpp.o"
  "CMakeFiles/forwardsub.optimised.dir/factorisations/forwardsub.cpp.o.d"
  "bin/optimised/forwardsub"
  "bin/optimised/forwardsub.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/forwardsub.optimised.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
