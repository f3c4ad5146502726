# Front-end tests: the Vitest suite of web/, and the browser test that drives
# the real executable's browser host with Debian's Chromium.
add_test(NAME web_unit_tests COMMAND ${TOLVANE_NPM} test --silent WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/web)
set_tests_properties(web_unit_tests PROPERTIES TIMEOUT 300)

# The front end's house rules: ESLint (hooks, console, stale disable comments)
# and no import cycles, type-only imports included.
add_test(NAME web_lint COMMAND ${TOLVANE_NPM} run --silent lint WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/web)
set_tests_properties(web_lint PROPERTIES TIMEOUT 300)
add_test(NAME web_import_cycles COMMAND ${TOLVANE_NPM} run --silent cycles WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/web)
set_tests_properties(web_import_cycles PROPERTIES TIMEOUT 60)

# The asset test checks the script hashes with GLib's SHA-256.
if(TARGET app_tests)
  target_link_libraries(app_tests PRIVATE PkgConfig::GIO)
endif()

add_test(NAME e2e_browser_frame
  COMMAND ${TOLVANE_NODE} ${CMAKE_CURRENT_LIST_DIR}/browser_frame.mjs
    --exe $<TARGET_FILE:tolvane> --web ${CMAKE_SOURCE_DIR}/web --artifacts ${CMAKE_BINARY_DIR}/test-artifacts)
set_tests_properties(e2e_browser_frame PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180)

add_test(NAME e2e_browser_views
  COMMAND ${TOLVANE_NODE} ${CMAKE_CURRENT_LIST_DIR}/browser_views.mjs
    --exe $<TARGET_FILE:tolvane> --web ${CMAKE_SOURCE_DIR}/web --artifacts ${CMAKE_BINARY_DIR}/test-artifacts)
set_tests_properties(e2e_browser_views PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)

add_test(NAME e2e_browser_workflows
  COMMAND ${TOLVANE_NODE} ${CMAKE_CURRENT_LIST_DIR}/browser_workflows.mjs
    --exe $<TARGET_FILE:tolvane> --web ${CMAKE_SOURCE_DIR}/web --artifacts ${CMAKE_BINARY_DIR}/test-artifacts)
set_tests_properties(e2e_browser_workflows PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)

add_test(NAME e2e_browser_layout
  COMMAND ${TOLVANE_NODE} ${CMAKE_CURRENT_LIST_DIR}/browser_layout.mjs
    --exe $<TARGET_FILE:tolvane> --web ${CMAKE_SOURCE_DIR}/web --artifacts ${CMAKE_BINARY_DIR}/test-artifacts)
set_tests_properties(e2e_browser_layout PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)
