# Empty dependencies file for rootfactor.unoptimised.
# This may be replaced when dependencies are built.
