# Empty compiler generated dependencies file for transpass.optimised.
# This may be replaced when dependencies are built.
