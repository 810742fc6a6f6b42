# Empty dependencies file for sorvantel.
# This may be replaced when dependencies are built.
