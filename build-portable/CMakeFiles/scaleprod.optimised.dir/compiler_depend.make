# Empty compiler generated dependencies file for scaleprod.optimised.
# This may be replaced when dependencies are built.
