# Empty dependencies file for blendvec.optimised.
# This may be replaced when dependencies are built.
