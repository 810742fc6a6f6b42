# Empty compiler generated dependencies file for correlation_kernel_test.
# This may be replaced when dependencies are built.
