# The front end: Vite builds web/ into the build folder (so parallel build
# folders never share an output), then tools/embed_assets.mjs compresses it
# into a generated asset table compiled into the app. It reruns only when a
# front-end source changes.
find_program(TOLVANE_NPM npm REQUIRED)
find_program(TOLVANE_NODE node REQUIRED)
pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)

set(TOLVANE_WEB_DIR ${CMAKE_SOURCE_DIR}/web)
set(TOLVANE_WEB_DIST ${CMAKE_BINARY_DIR}/web-dist)
set(TOLVANE_ASSET_TABLE ${CMAKE_BINARY_DIR}/generated/embedded_assets.cpp)
if(NOT EXISTS ${TOLVANE_WEB_DIR}/node_modules)
  message(WARNING "web/node_modules is missing: run scripts/setup.sh before building")
endif()

file(GLOB_RECURSE TOLVANE_WEB_SOURCES CONFIGURE_DEPENDS
  ${TOLVANE_WEB_DIR}/src/* ${TOLVANE_WEB_DIR}/public/*)
list(APPEND TOLVANE_WEB_SOURCES
  ${TOLVANE_WEB_DIR}/index.html ${TOLVANE_WEB_DIR}/assistant.html
  ${TOLVANE_WEB_DIR}/package.json ${TOLVANE_WEB_DIR}/package-lock.json
  ${TOLVANE_WEB_DIR}/vite.config.ts ${TOLVANE_WEB_DIR}/tsconfig.json)

add_custom_command(
  OUTPUT ${TOLVANE_ASSET_TABLE}
  COMMAND ${TOLVANE_NPM} run --silent build -- --outDir ${TOLVANE_WEB_DIST} --emptyOutDir --logLevel warn
  COMMAND ${TOLVANE_NODE} ${CMAKE_SOURCE_DIR}/tools/embed_assets.mjs ${TOLVANE_WEB_DIST} ${TOLVANE_ASSET_TABLE}
  WORKING_DIRECTORY ${TOLVANE_WEB_DIR}
  DEPENDS ${TOLVANE_WEB_SOURCES} ${CMAKE_SOURCE_DIR}/tools/embed_assets.mjs
  COMMENT "Building the front end and its embedded asset table"
  VERBATIM)

target_sources(tolvane_app PRIVATE ${TOLVANE_ASSET_TABLE})
# Alone in its unit: a change of the front end recompiles the table only.
set_source_files_properties(${TOLVANE_ASSET_TABLE} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
target_link_libraries(tolvane_app PRIVATE PkgConfig::BROTLIDEC)
