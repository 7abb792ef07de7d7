# One library per layer of the core. A layer names the layers it may use; the build checks every
# include of the layer's files that reaches into src/ (in any form: "core/...", <core/...>, relative)
# against them, so an include that goes the wrong way fails the build instead of quietly tangling the
# layers. The runtime services and the hardware library are checked the same way (kord_check_includes).
#
# kord_layer(<name> DIR <folder under src/core> [FILES <names without extension>] [USES <layers>]
#            [LIBS <libraries>])
# Without FILES the layer is every .cpp/.h of the folder (not its sub-folders).

set(KORD_LAYER_CHECK_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/CheckLayerIncludes.cmake)

# kord_check_includes(<target> FILES <files> ALLOWED <entries>): <target> builds only after its files'
# includes of src/ stay inside ALLOWED (folders end in "/", whole trees in "/**").
function(kord_check_includes target)
  cmake_parse_arguments(C "" "" "FILES;ALLOWED" ${ARGN})
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}.layer-checked)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} "-DLAYER=${target}" "-DROOT=${PROJECT_SOURCE_DIR}/src" "-DFILES=${C_FILES}"
            "-DALLOWED=${C_ALLOWED}" -P ${KORD_LAYER_CHECK_SCRIPT}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${C_FILES} ${KORD_LAYER_CHECK_SCRIPT}
    COMMENT "Checking the includes of ${target}" VERBATIM)
  add_custom_target(${target}_layer_check DEPENDS ${stamp})
  add_dependencies(${target} ${target}_layer_check)
endfunction()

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

  # What this layer may include: the runtime services, its own files and, transitively, what its
  # layers provide.
  set(allowed rtl/ ${provides})
  foreach(use ${L_USES})
    get_property(used GLOBAL PROPERTY KORD_LAYER_ALLOWED_${use})
    if(NOT used)
      message(FATAL_ERROR "layer ${name} uses ${use}, which is not declared before it")
    endif()
    list(APPEND allowed ${used})
  endforeach()
  list(REMOVE_DUPLICATES allowed)
  set_property(GLOBAL PROPERTY KORD_LAYER_ALLOWED_${name} ${allowed})

  add_library(${name} OBJECT ${sources} ${headers})
  kord_check_includes(${name} FILES ${sources} ${headers} ALLOWED ${allowed})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC kordrtl ${L_USES} ${L_LIBS})
  set_property(GLOBAL APPEND PROPERTY KORD_CORE_LAYERS ${name})
endfunction()
