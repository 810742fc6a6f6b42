# Empty dependencies file for rootfactor.optimised.
# This may be replaced when dependencies are built.
