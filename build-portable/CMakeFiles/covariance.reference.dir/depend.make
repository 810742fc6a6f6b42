# Empty dependencies file for covariance.reference.
# This may be replaced when dependencies are built.
