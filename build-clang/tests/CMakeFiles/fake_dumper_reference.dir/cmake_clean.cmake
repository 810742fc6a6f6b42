file(REMOVE_RECURSE
  "CMakeFiles/fake_dumper_reference.dir/fake_program.cpp.o"
  "CMakeFiles/fake_dumper_reference.dir/fake_program.cpp.o.d"
  "fake-bin/reference/fake_dumper"
  "fake-bin/reference/fake_dumper.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/fake_dumper_reference.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
