# Embedding the page: `quorvel_asset_table(<lib> <dist> <function> [DEPENDS files...])` makes a
# static library whose one function returns the asset table built from <dist> by embed_assets.
function(quorvel_asset_table lib dist function)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "" "DEPENDS")
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${lib}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND embed_assets ${dist} ${out} ${function}
    DEPENDS embed_assets ${arg_DEPENDS}
    COMMENT "Embedding the page files of ${dist}"
    VERBATIM)
  add_library(${lib} STATIC ${out})
  quorvel_warnings(${lib})
  target_include_directories(${lib} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${lib} PUBLIC quorvel_shell)
endfunction()

# The product's page: ui/ built by npm into <build>/dist when its sources are there; without
# them, whatever <build>/dist holds (possibly nothing).
function(quorvel_page_assets lib function)
  set(dist ${CMAKE_BINARY_DIR}/dist)
  set(ui ${PROJECT_SOURCE_DIR}/ui)
  if(EXISTS ${ui}/package.json)
    find_program(NPM npm REQUIRED)
    # The page's npm packages, installed by the build itself when ui/node_modules is missing or
    # older than the lock file (npm writes node_modules/.package-lock.json on every install).
    set(installed ${ui}/node_modules/.package-lock.json)
    add_custom_command(
      OUTPUT ${installed}
      COMMAND ${NPM} ci --no-audit --no-fund
      COMMAND ${CMAKE_COMMAND} -E touch ${installed}
      WORKING_DIRECTORY ${ui}
      DEPENDS ${ui}/package.json ${ui}/package-lock.json
      COMMENT "Installing the page's npm packages (ui/node_modules is missing or older than ui/package-lock.json)"
      VERBATIM)
    file(GLOB_RECURSE ui_sources CONFIGURE_DEPENDS ${ui}/src/* ${ui}/public/*)
    file(GLOB ui_config CONFIGURE_DEPENDS ${ui}/index.html ${ui}/package.json ${ui}/package-lock.json
         ${ui}/vite.config.* ${ui}/svelte.config.* ${ui}/tsconfig*.json)
    set(stamp ${CMAKE_CURRENT_BINARY_DIR}/page_build.stamp)
    add_custom_command(
      OUTPUT ${stamp}
      COMMAND ${NPM} run build -- --outDir ${dist} --emptyOutDir
      COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
      WORKING_DIRECTORY ${ui}
      DEPENDS ${installed} ${ui_sources} ${ui_config}
      COMMENT "Building the page"
      VERBATIM)
    quorvel_asset_table(${lib} ${dist} ${function} DEPENDS ${stamp})
  else()
    file(GLOB_RECURSE dist_files CONFIGURE_DEPENDS ${dist}/*)
    quorvel_asset_table(${lib} ${dist} ${function} DEPENDS ${dist_files})
  endif()
endfunction()
