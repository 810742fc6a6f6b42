# Empty compiler generated dependencies file for dualsweep.reference.
# This may be replaced when dependencies are built.
