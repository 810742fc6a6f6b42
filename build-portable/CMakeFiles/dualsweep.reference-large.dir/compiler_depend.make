# Empty compiler generated dependencies file for dualsweep.reference-large.
# This may be replaced when dependencies are built.
