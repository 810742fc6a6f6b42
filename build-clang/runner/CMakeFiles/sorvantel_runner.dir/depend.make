# Empty dependencies file for sorvantel_runner.
# This may be replaced when dependencies are built.
