# Empty compiler generated dependencies file for absorbcube_kernel_test.
# This may be replaced when dependencies are built.
