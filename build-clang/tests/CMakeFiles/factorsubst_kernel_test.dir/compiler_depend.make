# Empty compiler generated dependencies file for factorsubst_kernel_test.
# This may be replaced when dependencies are built.
