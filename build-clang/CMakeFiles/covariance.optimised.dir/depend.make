# Empty dependencies file for covariance.optimised.
# This may be replaced when dependencies are built.
