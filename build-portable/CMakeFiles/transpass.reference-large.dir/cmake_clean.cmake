file(REMOVE_RECURSE
  "CMakeFiles/transpass.reference-large.dir/matrix-vector/transpass.cpp.o"
  "CMakeFiles/transpass.reference-large.dir/matrix-vector/transpass.cpp.o.d"
  "bin/reference-large/transpass"
  "bin/reference-large/transpass.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/transpass.reference-large.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
