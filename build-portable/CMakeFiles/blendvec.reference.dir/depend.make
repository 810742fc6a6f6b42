# Empty dependencies file for blendvec.reference.
# This may be replaced when dependencies are built.
