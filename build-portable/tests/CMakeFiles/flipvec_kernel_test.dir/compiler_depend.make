# Empty compiler generated dependencies file for flipvec_kernel_test.
# This may be replaced when dependencies are built.
