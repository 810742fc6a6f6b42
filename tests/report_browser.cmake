# The report rendered in a real browser: headless Chromium builds the DOM of
# the fixtures' report and takes a screenshot of it. Skipped (exit 77) where
# no chromium is on PATH. Included from tests/CMakeLists.txt.
add_executable(report_browser_test ${CMAKE_CURRENT_LIST_DIR}/report_browser_test.cpp)
target_compile_options(report_browser_test PRIVATE -O2 -Wall -Wextra)
target_link_libraries(report_browser_test PRIVATE sorvantel_runner)
add_test(NAME report_renders_in_browser
         COMMAND report_browser_test ${CMAKE_CURRENT_LIST_DIR}/fixtures ${CMAKE_CURRENT_BINARY_DIR}/report_browser)
set_tests_properties(report_renders_in_browser PROPERTIES LABELS browser SKIP_RETURN_CODE 77 TIMEOUT 600)
