# The family of effects, read from effects/list.cmake.
#
# fx_read_family(LIST) includes LIST, whose fx_effect lines fill, in the
# caller's scope:
#   FX_EFFECTS          the effects' classes, in the list's order
#   FX_PLUGINS          their plug-in targets, in the same order
#   FX_<Class>_FOLDER   FX_<Class>_ID   FX_<Class>_NAME   FX_<Class>_TARGET
#   FX_EFFECT_SOURCES   every effects/<folder>/*.cpp (relative to the source tree)
#   FX_EFFECT_GLSL      every effects/<folder>/*.glsl (relative to the source tree)
# A new file in an effect's folder re-runs CMake on the next build
# (CONFIGURE_DEPENDS), as does any change of the list.

# fx_family_identifier(NAME OUT): the name without anything but letters and digits.
function(fx_family_identifier name out)
  string(REGEX REPLACE "[^A-Za-z0-9]" "" id "${name}")
  set(${out} "${id}" PARENT_SCOPE)
endfunction()

macro(fx_effect folder class id name)
  if(NOT "${ARGN}" STREQUAL "")
    message(FATAL_ERROR "effects/list.cmake: fx_effect(${folder} ...) takes four values "
      "(folder, class, ID, \"Name\"), also given: ${ARGN}")
  endif()
  if(NOT "${folder}" MATCHES "^[a-z][a-z0-9_]*$")
    message(FATAL_ERROR "effects/list.cmake: folder \"${folder}\" must be lower case letters, digits and _")
  endif()
  if(NOT "${class}" MATCHES "^[A-Z][A-Za-z0-9]*$")
    message(FATAL_ERROR "effects/list.cmake: class \"${class}\" must be an UpperCamel C++ name")
  endif()
  if(NOT "${id}" MATCHES "^[A-Za-z0-9][A-Za-z0-9][A-Za-z0-9][A-Za-z0-9]$")
    message(FATAL_ERROR "effects/list.cmake: ${class}'s ID \"${id}\" must be four letters or digits")
  endif()
  string(LENGTH "${name}" fx_name_length)
  if(fx_name_length EQUAL 0 OR fx_name_length GREATER 16 OR NOT "${name}" MATCHES "^[A-Za-z0-9 ]+$")
    message(FATAL_ERROR "effects/list.cmake: ${class}'s name \"${name}\" must be 1 to 16 letters, digits or spaces")
  endif()
  fx_family_identifier("${name}" fx_target)
  string(TOLOWER "${fx_target}" fx_file)
  if(fx_file MATCHES "^(all|clean|help|install|package|test)$")
    message(FATAL_ERROR "effects/list.cmake: ${class}'s name \"${name}\" makes the plug-in ${fx_target}, "
      "a name CMake keeps for a target of its own")
  endif()
  if(NOT EXISTS "${PROJECT_SOURCE_DIR}/effects/${folder}/${class}.h")
    message(FATAL_ERROR "effects/list.cmake: ${class} is declared in effects/${folder}/${class}.h, which is missing")
  endif()
  # Plug-in files are compared without case: a Windows host's folder holds
  # QuorlWater.dll and Quorlwater.dll as one file.
  foreach(fx_other IN LISTS FX_EFFECTS)
    string(TOLOWER "${FX_${fx_other}_TARGET}" fx_other_file)
    if(fx_other STREQUAL "${class}" OR FX_${fx_other}_FOLDER STREQUAL "${folder}" OR
       FX_${fx_other}_ID STREQUAL "${id}" OR fx_other_file STREQUAL "${fx_file}")
      message(FATAL_ERROR "effects/list.cmake: ${folder} ${class} ${id} \"${name}\" repeats the folder, class, "
        "ID or plug-in of ${FX_${fx_other}_FOLDER} ${fx_other} ${FX_${fx_other}_ID} \"${FX_${fx_other}_NAME}\"")
    endif()
  endforeach()
  list(APPEND FX_EFFECTS ${class})
  list(APPEND FX_PLUGINS ${fx_target})
  set(FX_${class}_FOLDER ${folder})
  set(FX_${class}_ID ${id})
  set(FX_${class}_NAME "${name}")
  set(FX_${class}_TARGET ${fx_target})
  file(GLOB fx_found CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/effects/${folder}/*.cpp)
  list(APPEND FX_EFFECT_SOURCES ${fx_found})
  file(GLOB fx_found CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/effects/${folder}/*.glsl)
  list(APPEND FX_EFFECT_GLSL ${fx_found})
endmacro()

macro(fx_read_family list_file)
  set(FX_EFFECTS "")
  set(FX_PLUGINS "")
  set(FX_EFFECT_SOURCES "")
  set(FX_EFFECT_GLSL "")
  include(${list_file})
  if(NOT FX_EFFECTS)
    message(FATAL_ERROR "${list_file} declares no effect")
  endif()
endmacro()
