# Empty dependencies file for fake_dumper_reference.
# This may be replaced when dependencies are built.
