# Empty compiler generated dependencies file for covariance.unoptimised.
# This may be replaced when dependencies are built.
