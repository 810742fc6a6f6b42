# Empty dependencies file for factorsubst.optimised.
# This may be replaced when dependencies are built.
