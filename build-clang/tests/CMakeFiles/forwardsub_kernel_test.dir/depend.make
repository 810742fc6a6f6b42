# Empty dependencies file for forwardsub_kernel_test.
# This may be replaced when dependencies are built.
