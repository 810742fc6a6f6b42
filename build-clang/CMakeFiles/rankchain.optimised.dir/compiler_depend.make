# Empty compiler generated dependencies file for rankchain.optimised.
# This may be replaced when dependencies are built.
