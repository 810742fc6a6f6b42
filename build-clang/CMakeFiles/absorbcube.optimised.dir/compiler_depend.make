# Empty compiler generated dependencies file for absorbcube.optimised.
# This may be replaced when dependencies are built.
