# The plug-in's folders form layers: each may include only its own headers
# and those of the layers below it. Fails, naming the file and the include,
# when an arrow points the wrong way.
#
#   cmake -DSOURCE_DIR=<project root> -P CheckLayers.cmake

set(allowed_platform platform)
set(allowed_kit kit platform)
set(allowed_perf perf kit platform)
set(allowed_debris debris kit platform)
set(allowed_framework framework debris perf kit platform)
set(allowed_effects effects framework debris perf kit platform)
set(allowed_host host effects framework debris perf kit platform)
set(layers platform kit perf debris framework effects host)
set(known ${layers} harness tools tests bench fuzz)

set(failures "")
foreach(layer IN LISTS layers)
  file(GLOB_RECURSE sources "${SOURCE_DIR}/${layer}/*.h" "${SOURCE_DIR}/${layer}/*.cpp")
  # An effect's tests (effects/<name>/tests/) belong to the suites, not the plug-in.
  list(FILTER sources EXCLUDE REGEX "/effects/[^/]+/tests/")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"[a-z]+/")
    foreach(line IN LISTS includes)
      string(REGEX MATCH "\"([a-z]+)/" _ "${line}")
      set(target "${CMAKE_MATCH_1}")
      list(FIND known "${target}" is_ours)
      list(FIND allowed_${layer} "${target}" is_allowed)
      if(is_ours GREATER -1 AND is_allowed EQUAL -1)
        file(RELATIVE_PATH shown "${SOURCE_DIR}" "${source}")
        string(STRIP "${line}" line)
        string(APPEND failures "  ${shown}: ${line} (${layer}/ may include only: ${allowed_${layer}})\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(failures)
  message(FATAL_ERROR "includes against the layering:\n${failures}")
endif()
list(LENGTH layers count)
message(STATUS "layering holds across ${count} folders")
