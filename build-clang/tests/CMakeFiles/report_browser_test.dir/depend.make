# Empty dependencies file for report_browser_test.
# This may be replaced when dependencies are built.
