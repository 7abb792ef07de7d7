# Precompiled headers for the AddressSanitizer build (Clang). Most of a unit's front end goes to the
# standard library, Qt, Google Test and the model and storage headers; parsed once into a header that
# every unit of the same flags loads, they cost a unit a quarter less.
#
# A file that forgets an include the header holds would still compile with it, which the plain build
# then refuses. So only what the ThreadSanitizer build makes too takes a header, and that build (like
# the plain one) compiles everything without it: there such a file fails, in CI as on the desk. Checking
# the other test programs without the header would cost them more than the header saves.
include_guard(GLOBAL)

if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND KORD_SANITIZE_ADDRESS)
  set(kord_pch_default ON)
else()
  set(kord_pch_default OFF)
endif()
option(KORD_PCH "Precompile the common headers of what the ThreadSanitizer build makes too (Clang)" ${kord_pch_default})

file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/kord_pch.cpp
     CONTENT "// Compiles a precompiled header; it holds no code.\n")

# kord_add_pch(name HEADERS... [LIBS...] [OPTIONS...]): a header for the units compiled with the flags of
# the directory it is made in and of LIBS, linked into nothing so that no unit waits for a library to
# link. It records no timestamps, so that the compiler cache finds it again in another checkout.
function(kord_add_pch name)
  cmake_parse_arguments(P "" "" "HEADERS;LIBS;OPTIONS" ${ARGN})
  add_library(${name} OBJECT ${CMAKE_BINARY_DIR}/generated/kord_pch.cpp)
  target_link_libraries(${name} PRIVATE ${P_LIBS})
  target_compile_options(${name} PRIVATE -Xclang -fno-pch-timestamp ${P_OPTIONS})
  target_precompile_headers(${name} PRIVATE ${P_HEADERS})
  set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
endfunction()

# The targets that the given ones link, with them: libraries of the tree, not imported ones.
function(kord_linked_targets out)
  set(seen "")
  set(queue ${ARGN})
  while(queue)
    list(POP_FRONT queue target)
    if(NOT TARGET ${target})
      continue()
    endif()
    get_target_property(aliased ${target} ALIASED_TARGET)
    if(aliased)
      set(target ${aliased})
    endif()
    get_target_property(imported ${target} IMPORTED)
    if(imported OR target IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${target})
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(links ${target} ${property})
      if(links)
        foreach(link ${links})
          string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
          list(APPEND queue ${link})
        endforeach()
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# kord_use_pch(TESTS targets... ROOTS targets...): the test programs TESTS take the test programs' header
# (the desktop's their own, Qt builds them position-independent), the libraries that ROOTS link the
# libraries' header (the desktop's their own, with Qt). A library with flags of its own (hidden symbols)
# keeps to none: a header must be made with the flags of the units that load it.
function(kord_use_pch)
  cmake_parse_arguments(U "" "" "TESTS;ROOTS" ${ARGN})
  foreach(target ${U_TESTS})
    get_target_property(dir ${target} SOURCE_DIR)
    if(dir MATCHES "/tests/desk(/|$)")
      target_precompile_headers(${target} REUSE_FROM kord_desk_test_pch)
    else()
      target_precompile_headers(${target} REUSE_FROM kord_test_pch)
    endif()
  endforeach()
  kord_linked_targets(linked ${U_ROOTS})
  foreach(target ${linked})
    get_target_property(type ${target} TYPE)
    get_target_property(dir ${target} SOURCE_DIR)
    get_target_property(visibility ${target} CXX_VISIBILITY_PRESET)
    if(NOT type MATCHES "^(STATIC|SHARED|OBJECT)_LIBRARY$" OR NOT dir MATCHES "^${PROJECT_SOURCE_DIR}/src(/|$)"
       OR visibility OR target MATCHES "_pch$")
      continue()
    endif()
    if(dir MATCHES "/src/desk(/|$)")
      target_precompile_headers(${target} REUSE_FROM kord_desk_pch)
    else()
      target_precompile_headers(${target} REUSE_FROM kord_lib_pch)
    endif()
  endforeach()
endfunction()
