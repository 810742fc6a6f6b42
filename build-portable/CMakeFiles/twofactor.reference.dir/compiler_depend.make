# Empty compiler generated dependencies file for twofactor.reference.
# This may be replaced when dependencies are built.
