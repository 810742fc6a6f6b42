# Empty compiler generated dependencies file for flipvec.optimised.
# This may be replaced when dependencies are built.
