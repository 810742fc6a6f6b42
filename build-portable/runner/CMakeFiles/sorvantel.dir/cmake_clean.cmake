file(REMOVE_RECURSE
  "../bin/sorvantel"
  "../bin/sorvantel.pdb"
  "CMakeFiles/sorvantel.dir/main.cpp.o"
  "CMakeFiles/sorvantel.dir/main.cpp.o.d"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/sorvantel.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
