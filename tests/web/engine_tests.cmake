# The engine in the web build against the native one, bit for bit: the node renderer on a table
# of scenarios, and the page's module driven as the worklet drives it, its scenario replayed
# natively. Without a web build they are skipped (77), or fail with QUELLET_REQUIRE_WEB=1.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(QUELLET_NODE NAMES node nodejs)
if(NOT QUELLET_NODE)
  set(QUELLET_NODE node)
endif()

add_test(NAME web_engine_render_compare
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/engine_render_compare.py
    $<TARGET_FILE:quellet-render> ${QUELLET_WEB_BUILD_DIR} ${QUELLET_NODE})
add_test(NAME web_engine_module
  COMMAND ${QUELLET_NODE} ${CMAKE_CURRENT_SOURCE_DIR}/engine_module_test.cjs
    ${QUELLET_WEB_BUILD_DIR}/page/engine_module.wasm $<TARGET_FILE:quellet-render>)
set_tests_properties(web_engine_render_compare web_engine_module PROPERTIES
  SKIP_RETURN_CODE 77 TIMEOUT 300)
