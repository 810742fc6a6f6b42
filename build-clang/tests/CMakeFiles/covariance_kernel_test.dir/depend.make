# Empty dependencies file for covariance_kernel_test.
# This may be replaced when dependencies are built.
