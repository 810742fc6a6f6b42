# CMake generated Testfile for 
# Source directory: /work/wt/factor
# Build directory: /work/wt/factor/build-clang
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
subdirs("runner")
subdirs("tests")
