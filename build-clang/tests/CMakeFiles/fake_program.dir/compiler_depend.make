# Empty compiler generated dependencies file for fake_program.
# This may be replaced when dependencies are built.
