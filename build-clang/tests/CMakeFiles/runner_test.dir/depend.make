# Empty dependencies file for runner_test.
# This may be replaced when dependencies are built.
