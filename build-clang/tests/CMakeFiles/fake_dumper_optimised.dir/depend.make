# Empty dependencies file for fake_dumper_optimised.
# This may be replaced when dependencies are built.
