# Empty compiler generated dependencies file for forwardsub.unoptimised.
# This may be replaced when dependencies are built.
