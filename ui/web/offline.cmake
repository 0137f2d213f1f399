# The page as an installable app that works offline: its manifest (the icons it names are
# copied with the page's other files) and the service worker, whose cache name and file list
# are written once every other file of the page is in place. Included by this folder's
# CMakeLists.txt (page_dir and page_files come from there).
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/manifest.webmanifest
               ${page_dir}/manifest.webmanifest @ONLY)

# Runs at every build (it only rewrites the worker when a file changed), after everything
# that puts files into the page.
add_custom_target(quellet_service_worker ALL
  COMMAND ${CMAKE_COMMAND} -DPAGE_DIR=${page_dir}
          -DTEMPLATE=${CMAKE_CURRENT_SOURCE_DIR}/service_worker.js.in
          -DVERSION=${QUELLET_VERSION}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/write_service_worker.cmake
  COMMENT "Writing the service worker's list of the page's files"
  VERBATIM)
add_dependencies(quellet_service_worker quellet_page)
if(TARGET engine_module)
  add_dependencies(quellet_service_worker engine_module)
endif()
