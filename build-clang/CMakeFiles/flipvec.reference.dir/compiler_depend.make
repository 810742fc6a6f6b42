# Empty compiler generated dependencies file for flipvec.reference.
# This may be replaced when dependencies are built.
