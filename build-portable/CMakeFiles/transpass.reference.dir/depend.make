# Empty dependencies file for transpass.reference.
# This may be replaced when dependencies are built.
