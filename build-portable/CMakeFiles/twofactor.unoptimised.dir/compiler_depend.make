# Empty compiler generated dependencies file for twofactor.unoptimised.
# This may be replaced when dependencies are built.
