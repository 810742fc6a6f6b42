file(REMOVE_RECURSE
  "CMakeFiles/forwardsub.unoptimised.dir/factorisations/forwardsub.cpp.o"
  "CMakeFiles/forwardsub.unoptimised.dir/factorisations/forwardsub.cpp.o.d"
  "bin/unoptimised/forwardsub"
  "bin/unoptimised/forwardsub.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/forwardsub.unoptimised.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
