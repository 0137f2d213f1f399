# The page as an installable app that works offline: its manifest, the icons a browser asks
# for, and the service worker, whose cache name and file list are written once every other
# file of the page is in place. Included by this folder's CMakeLists.txt (page_dir and
# page_files come from there).
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/manifest.webmanifest
               ${page_dir}/manifest.webmanifest @ONLY)

set(offline_files "")
foreach(name quellet-192.png quellet-512.png quellet-maskable-180.png quellet-maskable-192.png
             quellet-maskable-512.png)
  add_custom_command(
    OUTPUT ${page_dir}/${name}
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/res/icons/${name} ${page_dir}/${name}
    DEPENDS ${PROJECT_SOURCE_DIR}/res/icons/${name}
    VERBATIM)
  list(APPEND offline_files ${page_dir}/${name})
endforeach()
add_custom_target(quellet_page_icons ALL DEPENDS ${offline_files})

# Runs at every build (it only rewrites the worker when a file changed), after everything
# that puts files into the page.
add_custom_target(quellet_service_worker ALL
  COMMAND ${CMAKE_COMMAND} -DPAGE_DIR=${page_dir}
          -DTEMPLATE=${CMAKE_CURRENT_SOURCE_DIR}/service_worker.js
          -DVERSION=${QUELLET_VERSION}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/write_service_worker.cmake
  COMMENT "Writing the service worker's list of the page's files"
  VERBATIM)
add_dependencies(quellet_service_worker quellet_page quellet_page_icons)
if(TARGET quellet_engine_module)
  add_dependencies(quellet_service_worker quellet_engine_module)
endif()
