# Empty compiler generated dependencies file for correlation.reference.
# This may be replaced when dependencies are built.
