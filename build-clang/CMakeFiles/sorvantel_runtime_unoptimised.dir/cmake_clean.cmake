file(REMOVE_RECURSE
  "CMakeFiles/sorvantel_runtime_unoptimised.dir/utilities/sorvantel.cpp.o"
  "CMakeFiles/sorvantel_runtime_unoptimised.dir/utilities/sorvantel.cpp.o.d"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/sorvantel_runtime_unoptimised.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
