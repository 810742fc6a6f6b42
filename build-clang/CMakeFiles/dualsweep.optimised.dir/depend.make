# Empty dependencies file for dualsweep.optimised.
# This may be replaced when dependencies are built.
