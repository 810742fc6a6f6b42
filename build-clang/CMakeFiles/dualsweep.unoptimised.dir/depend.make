# Empty dependencies file for dualsweep.unoptimised.
# This may be replaced when dependencies are built.
