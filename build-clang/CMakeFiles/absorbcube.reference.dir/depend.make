# Empty dependencies file for absorbcube.reference.
# This may be replaced when dependencies are built.
