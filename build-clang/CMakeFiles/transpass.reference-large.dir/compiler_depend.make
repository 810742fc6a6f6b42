# Empty compiler generated dependencies file for transpass.reference-large.
# This may be replaced when dependencies are built.
