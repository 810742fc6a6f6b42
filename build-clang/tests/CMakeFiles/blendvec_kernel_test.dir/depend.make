# Empty dependencies file for blendvec_kernel_test.
# This may be replaced when dependencies are built.
