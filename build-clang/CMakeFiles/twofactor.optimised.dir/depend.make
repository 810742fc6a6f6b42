# Empty dependencies file for twofactor.optimised.
# This may be replaced when dependencies are built.
