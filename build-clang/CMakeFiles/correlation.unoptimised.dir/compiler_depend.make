# Empty compiler generated dependencies file for correlation.unoptimised.
# This may be replaced when dependencies are built.
