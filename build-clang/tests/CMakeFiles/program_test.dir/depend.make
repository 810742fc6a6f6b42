# Empty dependencies file for program_test.
# This may be replaced when dependencies are built.
