# The target kord_thread_safety compiles the files whose locks carry Clang's thread-safety annotations
# (rtl/ThreadSafety.h) with clang++ -Wthread-safety, syntax only, one file per step: a member read
# without its lock, or a call without the lock it requires, fails it. The build itself may use any
# compiler; without clang++ the target says so and fails.
find_program(KORD_CLANGXX NAMES clang++-16 clang++ DOC "clang++ for the thread-safety check")

# kord_thread_safety_check(FILES <.cpp files> INCLUDES <folders>)
function(kord_thread_safety_check)
  cmake_parse_arguments(T "" "" "FILES;INCLUDES" ${ARGN})
  if(NOT KORD_CLANGXX)
    add_custom_target(kord_thread_safety
      COMMAND ${CMAKE_COMMAND} -E echo "kord_thread_safety needs clang++ (scripts/install-deps installs it)"
      COMMAND ${CMAKE_COMMAND} -E false)
    return()
  endif()
  set(flags -std=c++20 -fsyntax-only -Wthread-safety -Werror=thread-safety)
  foreach(dir ${T_INCLUDES})
    list(APPEND flags -I${dir})
  endforeach()
  set(stamps "")
  foreach(file ${T_FILES})
    file(RELATIVE_PATH name ${PROJECT_SOURCE_DIR}/src ${file})
    set(stamp ${CMAKE_BINARY_DIR}/thread-safety/${name}.checked)
    # The headers each file includes come from clang's dependency file.
    set(depfile ${CMAKE_BINARY_DIR}/thread-safety/${name}.d)
    get_filename_component(folder ${stamp} DIRECTORY)
    file(MAKE_DIRECTORY ${folder})
    add_custom_command(OUTPUT ${stamp}
      COMMAND ${KORD_CLANGXX} ${flags} -MD -MF ${depfile} -MT ${stamp} ${file}
      COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
      DEPENDS ${file}
      DEPFILE ${depfile}
      COMMENT "Thread-safety check of ${name}" VERBATIM)
    list(APPEND stamps ${stamp})
  endforeach()
  add_custom_target(kord_thread_safety DEPENDS ${stamps})
endfunction()
