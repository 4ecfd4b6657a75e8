# embed_text_files(OUTPUT file1 file2 ...)
# Generates OUTPUT, a C++ source that defines one `const char* const` per file
# in namespace embedded, named after the file with every non-identifier
# character turned into '_' (framework/shaders/common.glsl ->
# embedded::framework_shaders_common_glsl). Declarations live in
# kit/EmbeddedText.h. The texts are copied byte for byte.
function(embed_text_files OUTPUT)
  set(inputs)
  foreach(f ${ARGN})
    list(APPEND inputs ${CMAKE_CURRENT_SOURCE_DIR}/${f})
  endforeach()
  add_custom_command(
    OUTPUT ${OUTPUT}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${OUTPUT} -DROOT=${CMAKE_CURRENT_SOURCE_DIR}
            "-DFILES=${ARGN}" -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/EmbedTextRun.cmake
    DEPENDS ${inputs} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/EmbedTextRun.cmake
    COMMENT "Embedding GLSL texts"
    VERBATIM)
endfunction()
