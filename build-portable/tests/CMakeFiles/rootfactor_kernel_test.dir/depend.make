# Empty dependencies file for rootfactor_kernel_test.
# This may be replaced when dependencies are built.
