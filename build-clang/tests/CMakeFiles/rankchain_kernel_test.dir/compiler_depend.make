# Empty compiler generated dependencies file for rankchain_kernel_test.
# This may be replaced when dependencies are built.
