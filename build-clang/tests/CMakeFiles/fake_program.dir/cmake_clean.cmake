file(REMOVE_RECURSE
  "CMakeFiles/fake_program.dir/fake_program.cpp.o"
  "CMakeFiles/fake_program.dir/fake_program.cpp.o.d"
  "fake-bin/optimised/fake_program"
  "fake-bin/optimised/fake_program.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/fake_program.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
