# Empty compiler generated dependencies file for factorsubst.reference.
# This may be replaced when dependencies are built.
