# Empty compiler generated dependencies file for sorvantel_runtime_unoptimised.
# This may be replaced when dependencies are built.
