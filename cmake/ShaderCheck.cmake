# The build's shader check (harness/shadercheck): each plug-in's link is
# followed by a program of its own that compiles and links every program the
# effect can make on headless GL contexts. An error fails the plug-in's build
# with one line at the effect file's line; the plug-in file is then removed
# (as any failed step's output), so the next build checks again.
#
# fx_shader_check_library() adds quorl_shader_check, what every effect's
# checker shares (the contexts, the compiles, the reading of the logs), which
# the tests use too. fx_add_shader_check(CLASS) adds the check to CLASS's
# plug-in target.

function(fx_shader_check_library)
  find_package(Threads REQUIRED)
  add_library(quorl_shader_check STATIC ${PROJECT_SOURCE_DIR}/harness/shadercheck/ShaderCheck.cpp)
  target_link_libraries(quorl_shader_check PUBLIC quorl_gl_context quorl_core Threads::Threads)
endfunction()

function(fx_add_shader_check effect)
  set(plugin ${FX_${effect}_TARGET})
  set(folder ${FX_${effect}_FOLDER})
  # The effect's text: its folder's FOLDER.glsl, as scripts/new-effect.sh
  # names it, or else the folder's one text.
  set(file effects/${folder}/${folder}.glsl)
  if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${file})
    set(texts ${FX_EFFECT_GLSL})
    list(FILTER texts INCLUDE REGEX "^effects/${folder}/[^/]+$")
    list(LENGTH texts count)
    if(NOT count EQUAL 1)
      message(FATAL_ERROR "effects/${folder}: the shader check names the effect's text by its file: name it "
        "${folder}.glsl, or keep one .glsl in the folder")
    endif()
    set(file ${texts})
  endif()

  set(checker quorl_shader_check_${plugin})
  add_executable(${checker} ${PROJECT_SOURCE_DIR}/harness/shadercheck/ShaderCheckMain.cpp)
  fx_register_effect(${checker} effects/${folder}/${effect}.h ${effect} ${FX_${effect}_ID} "${FX_${effect}_NAME}")
  target_link_libraries(${checker} PRIVATE quorl_shader_check)
  set_target_properties(${checker} PROPERTIES OUTPUT_NAME quorl-shader-check-${plugin}
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/shader-check)
  add_dependencies(${plugin} ${checker})
  add_custom_command(TARGET ${plugin} POST_BUILD
    COMMAND ${checker} --effect-file ${file}
    VERBATIM)
endfunction()
