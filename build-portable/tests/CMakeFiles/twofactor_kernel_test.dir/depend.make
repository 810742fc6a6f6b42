# Empty dependencies file for twofactor_kernel_test.
# This may be replaced when dependencies are built.
