# GLEW for Windows builds: compiled from an unpacked GLEW 2.2.0 source tree
# (Debian's glew source package; scripts/build-windows.sh fetches it) into a
# static library, so the plug-in carries its own entry-point loader and needs
# no glew32.dll beside it. Provides GLEW::GLEW with GLEW_STATIC set for users.
set(FX_GLEW_SOURCE_DIR "" CACHE PATH "Unpacked GLEW source: the folder holding src/glew.c and include/GL/glew.h")
if(NOT EXISTS "${FX_GLEW_SOURCE_DIR}/src/glew.c" OR NOT EXISTS "${FX_GLEW_SOURCE_DIR}/include/GL/glew.h")
  message(FATAL_ERROR "FX_GLEW_SOURCE_DIR='${FX_GLEW_SOURCE_DIR}' holds no GLEW source "
                      "(src/glew.c, include/GL/glew.h); scripts/build-windows.sh provides one")
endif()

add_library(glew_static STATIC "${FX_GLEW_SOURCE_DIR}/src/glew.c")
target_include_directories(glew_static SYSTEM PUBLIC "${FX_GLEW_SOURCE_DIR}/include")
# GLEW_NO_GLU: nothing here uses GLU, so glew.h need not pull in its header.
target_compile_definitions(glew_static PUBLIC GLEW_STATIC GLEW_NO_GLU)
# Third-party code, built as its authors wrote it; our warning flags are for our code.
target_compile_options(glew_static PRIVATE -w)
set_target_properties(glew_static PROPERTIES POSITION_INDEPENDENT_CODE OFF)
target_link_libraries(glew_static PUBLIC OpenGL::GL)
add_library(GLEW::GLEW ALIAS glew_static)
