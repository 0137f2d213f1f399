# The page's engine module: the engine, the controls' logic and the rate check behind a few
# plain exports (audio_output_worklet.cpp), standalone, with no imports, into page/ beside the
# rest of the page.
add_executable(quellet_engine_module audio_output_worklet.cpp audio_output.cpp)
target_include_directories(quellet_engine_module PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_options(quellet_engine_module PRIVATE -ffp-contract=off -fno-fast-math)
target_link_libraries(quellet_engine_module PRIVATE quellet_ui_core quellet_engine)
target_link_options(quellet_engine_module PRIVATE -sSTANDALONE_WASM --no-entry
  -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=1MB -sTOTAL_STACK=64KB)
set_target_properties(quellet_engine_module PROPERTIES
  OUTPUT_NAME quellet_engine
  SUFFIX .wasm
  RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/page)
