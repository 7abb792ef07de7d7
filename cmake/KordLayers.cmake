# One library per layer of the core. A layer names the layers it may use; the build checks every
# `#include "core/..."` of the layer's files against them, so an include that goes the wrong way
# fails the build instead of quietly tangling the layers.
#
# kord_layer(<name> DIR <folder under src/core> [FILES <names without extension>] [USES <layers>]
#            [LIBS <libraries>])
# Without FILES the layer is every .cpp/.h of the folder (not its sub-folders).

set(KORD_LAYER_CHECK_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/CheckLayerIncludes.cmake)

function(kord_layer name)
  cmake_parse_arguments(L "" "DIR" "FILES;USES;LIBS" ${ARGN})
  set(base ${PROJECT_SOURCE_DIR}/src/core/${L_DIR})
  if(L_FILES)
    set(sources "")
    set(headers "")
    set(provides "")
    foreach(f ${L_FILES})
      if(EXISTS ${base}/${f}.cpp)
        list(APPEND sources ${base}/${f}.cpp)
      endif()
      list(APPEND headers ${base}/${f}.h)
      list(APPEND provides "core/${L_DIR}/${f}.h")
    endforeach()
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${base}/*.cpp)
    file(GLOB headers CONFIGURE_DEPENDS ${base}/*.h)
    set(provides "core/${L_DIR}/")
  endif()

  # What this layer may include: its own files and, transitively, what its layers provide.
  set(allowed ${provides})
  foreach(use ${L_USES})
    get_property(used GLOBAL PROPERTY KORD_LAYER_ALLOWED_${use})
    if(NOT used)
      message(FATAL_ERROR "layer ${name} uses ${use}, which is not declared before it")
    endif()
    list(APPEND allowed ${used})
  endforeach()
  list(REMOVE_DUPLICATES allowed)
  set_property(GLOBAL PROPERTY KORD_LAYER_ALLOWED_${name} ${allowed})

  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${name}.layer-checked)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} "-DLAYER=${name}" "-DFILES=${sources};${headers}" "-DALLOWED=${allowed}"
            -P ${KORD_LAYER_CHECK_SCRIPT}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${sources} ${headers} ${KORD_LAYER_CHECK_SCRIPT}
    COMMENT "Checking the includes of layer ${name}" VERBATIM)
  add_custom_target(${name}_layer_check DEPENDS ${stamp})

  add_library(${name} OBJECT ${sources} ${headers})
  add_dependencies(${name} ${name}_layer_check)
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC kordrtl ${L_USES} ${L_LIBS})
  set_property(GLOBAL APPEND PROPERTY KORD_CORE_LAYERS ${name})
endfunction()
