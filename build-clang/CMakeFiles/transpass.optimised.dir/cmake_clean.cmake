file(REMOVE_RECURSE
  "CMakeFiles/transpass.optimised.dir/matrix-vector/transpass.cpp.o"
  "CMakeFiles/transpass.optimised.dir/matrix-vector/transpass.cpp.o.d"
  "bin/optimised/transpass"
  "bin/optimised/transpass.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/transpass.optimised.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
