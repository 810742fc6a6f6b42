# Empty compiler generated dependencies file for forwardsub.optimised.
# This may be replaced when dependencies are built.
