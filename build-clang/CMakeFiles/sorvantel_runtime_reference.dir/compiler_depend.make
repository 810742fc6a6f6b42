# Empty compiler generated dependencies file for sorvantel_runtime_reference.
# This may be replaced when dependencies are built.
