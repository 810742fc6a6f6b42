file(REMOVE_RECURSE
  "CMakeFiles/fake_dumper_optimised.dir/fake_program.cpp.o"
  "CMakeFiles/fake_dumper_optimised.dir/fake_program.cpp.o.d"
  "fake-bin/optimised/fake_dumper"
  "fake-bin/optimised/fake_dumper.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/fake_dumper_optimised.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
