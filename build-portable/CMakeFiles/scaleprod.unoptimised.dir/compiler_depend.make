# Empty compiler generated dependencies file for scaleprod.unoptimised.
# This may be replaced when dependencies are built.
