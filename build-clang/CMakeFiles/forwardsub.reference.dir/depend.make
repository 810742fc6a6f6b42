# Empty dependencies file for forwardsub.reference.
# This may be replaced when dependencies are built.
