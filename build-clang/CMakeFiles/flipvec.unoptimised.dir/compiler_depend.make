# Empty compiler generated dependencies file for flipvec.unoptimised.
# This may be replaced when dependencies are built.
