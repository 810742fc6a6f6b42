# Empty compiler generated dependencies file for transpass_kernel_test.
# This may be replaced when dependencies are built.
