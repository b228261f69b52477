# The layers of the application and how the build keeps their arrows pointing one way.
#
# Every library target gets an include root of its own under the build tree that holds links
# to its own headers only. A target sees the roots of the targets it links and nothing else,
# so a lower layer that includes a header of a higher one (a provider including a screen,
# platform/ including a provider) does not compile.

# The warnings and flags every target of this tree is built with.
add_library(tremolark_settings INTERFACE)
target_compile_features(tremolark_settings INTERFACE cxx_std_20)
target_compile_options(tremolark_settings INTERFACE -Wall -Wextra -Wpedantic)
if(TREMOLARK_WARNINGS_AS_ERRORS)
  target_compile_options(tremolark_settings INTERFACE -Werror)
endif()
if(TREMOLARK_SANITIZE)
  target_compile_options(tremolark_settings INTERFACE -fsanitize=${TREMOLARK_SANITIZE} -fno-omit-frame-pointer)
  target_link_options(tremolark_settings INTERFACE -fsanitize=${TREMOLARK_SANITIZE})
endif()

# tremolark_expose_headers(<target> BASE <dir> HEADERS <files relative to this folder...>)
# Publishes the headers under their path relative to BASE, e.g. BASE app and
# providers/auth_provider.h gives #include "providers/auth_provider.h".
function(tremolark_expose_headers target)
  cmake_parse_arguments(ARG "" "BASE" "HEADERS" ${ARGN})
  set(root "${CMAKE_BINARY_DIR}/include/${target}")
  file(REMOVE_RECURSE "${root}")
  file(MAKE_DIRECTORY "${root}")
  foreach(header IN LISTS ARG_HEADERS)
    get_filename_component(source "${header}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    if(NOT EXISTS "${source}")
      message(FATAL_ERROR "${target}: no header ${source}")
    endif()
    file(RELATIVE_PATH relative "${ARG_BASE}" "${source}")
    get_filename_component(folder "${root}/${relative}" DIRECTORY)
    file(MAKE_DIRECTORY "${folder}")
    file(CREATE_LINK "${source}" "${root}/${relative}" SYMBOLIC)
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE "${root}")
  else()
    target_include_directories(${target} PUBLIC "${root}")
  endif()
endfunction()
