# The web build (emcmake cmake): the engine for node (quellet-render.js) and for the page
# (page/engine_module.wasm). Nothing that needs a desktop, a sound server or a window.
set(QUELLET_BUILD_APP OFF)
set(QUELLET_BUILD_BENCH OFF)

# Debian's emscripten runs node for parts of the link and finds its JavaScript modules (acorn)
# only under /usr/share/nodejs, which a node that is not Debian's does not search.
set(QUELLET_EMCC_NODE_PATH /usr/share/nodejs)
if(DEFINED ENV{NODE_PATH} AND NOT "$ENV{NODE_PATH}" STREQUAL "")
  string(PREPEND QUELLET_EMCC_NODE_PATH "$ENV{NODE_PATH}:")
endif()
set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=${QUELLET_EMCC_NODE_PATH})

# emcmake makes ctest run `node --experimental-wasm-threads`, an option node 20 rejects.
find_program(QUELLET_NODE NAMES node nodejs REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QUELLET_NODE})

# For node: synchronous start (the 3.1.6 loader fails under node 20's fetch otherwise), the
# real standard streams as bytes, and the exit status of main.
set(QUELLET_NODE_LINK_OPTIONS
  -sENVIRONMENT=node -sNODERAWFS=1 -sWASM_ASYNC_COMPILATION=0 -sEXIT_RUNTIME=1)
