# Empty compiler generated dependencies file for transpass.unoptimised.
# This may be replaced when dependencies are built.
