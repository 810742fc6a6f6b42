# Empty dependencies file for sorvantel_runtime_optimised.
# This may be replaced when dependencies are built.
