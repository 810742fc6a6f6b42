# Empty compiler generated dependencies file for dualsweep_kernel_test.
# This may be replaced when dependencies are built.
