# Empty dependencies file for rootfactor.reference.
# This may be replaced when dependencies are built.
