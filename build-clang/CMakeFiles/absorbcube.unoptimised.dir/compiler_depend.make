# Empty compiler generated dependencies file for absorbcube.unoptimised.
# This may be replaced when dependencies are built.
