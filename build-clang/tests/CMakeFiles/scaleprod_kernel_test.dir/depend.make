# Empty dependencies file for scaleprod_kernel_test.
# This may be replaced when dependencies are built.
