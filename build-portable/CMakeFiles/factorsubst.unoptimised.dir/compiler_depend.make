# Empty compiler generated dependencies file for factorsubst.unoptimised.
# This may be replaced when dependencies are built.
