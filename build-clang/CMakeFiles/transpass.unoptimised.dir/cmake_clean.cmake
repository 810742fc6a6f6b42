file(REMOVE_RECURSE
  "CMakeFiles/transpass.unoptimised.dir/matrix-vector/transpass.cpp.o"
  "CMakeFiles/transpass.unoptimised.dir/matrix-vector/transpass.cpp.o.d"
  "bin/unoptimised/transpass"
  "bin/unoptimised/transpass.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/transpass.unoptimised.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
