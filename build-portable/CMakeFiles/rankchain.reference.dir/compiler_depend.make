# Empty compiler generated dependencies file for rankchain.reference.
# This may be replaced when dependencies are built.
