# Empty compiler generated dependencies file for correlation.optimised.
# This may be replaced when dependencies are built.
