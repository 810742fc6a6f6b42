# Empty compiler generated dependencies file for scaleprod.reference.
# This may be replaced when dependencies are built.
