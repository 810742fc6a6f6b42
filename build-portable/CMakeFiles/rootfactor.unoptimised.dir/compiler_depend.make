# Empty compiler generated dependencies file for rootfactor.unoptimised.
# This may be replaced when dependencies are built.
