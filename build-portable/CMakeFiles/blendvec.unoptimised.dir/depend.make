# Empty dependencies file for blendvec.unoptimised.
# This may be replaced when dependencies are built.
