file(REMOVE_RECURSE
  "CMakeFiles/transpass.reference.dir/matrix-vector/transpass.cpp.o"
  "CMakeFiles/transpass.reference.dir/matrix-vector/transpass.cpp.o.d"
  "bin/reference/transpass"
  "bin/reference/transpass.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/transpass.reference.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
