# Empty compiler generated dependencies file for rankchain.unoptimised.
# This may be replaced when dependencies are built.
