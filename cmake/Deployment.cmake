# Deployment settings: the Firebase project options, the backend's base address and,
# for local work, the hosts of the Auth and Firestore emulators. They are compiled into
# a generated header; the application reads no environment variable or file for them.
#
# With nothing given, everything points at the local stand-in services on 127.0.0.1.
# A real deployment passes its values with -D on the command line or in a git-ignored
# `deployment.cmake` at the top of the source tree (see deployment.cmake.example).

if(EXISTS "${CMAKE_SOURCE_DIR}/deployment.cmake")
  message(STATUS "Tremolark: reading deployment settings from deployment.cmake")
  include("${CMAKE_SOURCE_DIR}/deployment.cmake")
endif()

set(TREMOLARK_DEVSERVER_PORT "9400" CACHE STRING "Port of the local stand-in services used by the defaults")
set(_local "127.0.0.1:${TREMOLARK_DEVSERVER_PORT}")

set(TREMOLARK_FIREBASE_API_KEY "local-stand-in-placeholder-key" CACHE STRING "Firebase Web API key (a deployment secret; never commit a real one)")
set(TREMOLARK_FIREBASE_APP_ID "1:000000000000:web:0000000000000000000000" CACHE STRING "Firebase app id")
set(TREMOLARK_FIREBASE_MESSAGING_SENDER_ID "000000000000" CACHE STRING "Firebase messaging sender id")
set(TREMOLARK_FIREBASE_PROJECT_ID "demo-tremolark" CACHE STRING "Firebase project id")
set(TREMOLARK_FIREBASE_STORAGE_BUCKET "demo-tremolark.appspot.com" CACHE STRING "Firebase storage bucket")
set(TREMOLARK_BACKEND_BASE_URL "http://${_local}" CACHE STRING "Base address of the backend functions, without a trailing /")
set(TREMOLARK_AUTH_EMULATOR_HOST "${_local}" CACHE STRING "host:port of an Auth emulator; empty for the production service")
set(TREMOLARK_FIRESTORE_EMULATOR_HOST "${_local}" CACHE STRING "host:port of a Firestore emulator; empty for the production service")

function(_tremolark_is_loopback host out)
  if(host MATCHES "^(localhost|127\\.[0-9]+\\.[0-9]+\\.[0-9]+|\\[::1\\])$")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

foreach(_name TREMOLARK_FIREBASE_API_KEY TREMOLARK_FIREBASE_PROJECT_ID TREMOLARK_FIREBASE_APP_ID)
  if("${${_name}}" STREQUAL "")
    message(FATAL_ERROR "${_name} must not be empty")
  endif()
endforeach()

set(_url "${TREMOLARK_BACKEND_BASE_URL}")
if(_url MATCHES "/$")
  message(FATAL_ERROR "TREMOLARK_BACKEND_BASE_URL must not end with '/': ${_url}")
endif()
if(_url MATCHES "^http://([^/:]+|\\[[^]]+\\])(:[0-9]+)?(/.*)?$")
  _tremolark_is_loopback("${CMAKE_MATCH_1}" _loop)
  if(NOT _loop)
    message(FATAL_ERROR "TREMOLARK_BACKEND_BASE_URL uses plain http:// for a host that is not loopback: ${_url}")
  endif()
elseif(NOT _url MATCHES "^https://[^/]+")
  message(FATAL_ERROR "TREMOLARK_BACKEND_BASE_URL must be an https:// address (or http:// on loopback): ${_url}")
endif()

# Emulators are always spoken to over plain HTTP, so they must be on this machine.
foreach(_name TREMOLARK_AUTH_EMULATOR_HOST TREMOLARK_FIRESTORE_EMULATOR_HOST)
  set(_host "${${_name}}")
  if(NOT _host STREQUAL "")
    if(NOT _host MATCHES "^([^/:]+|\\[[^]]+\\]):[0-9]+$")
      message(FATAL_ERROR "${_name} must be host:port, got '${_host}'")
    endif()
    _tremolark_is_loopback("${CMAKE_MATCH_1}" _loop)
    if(NOT _loop)
      message(FATAL_ERROR "${_name} is reached over plain http:// and must be a loopback host: ${_host}")
    endif()
  endif()
endforeach()

function(_tremolark_cxx_string value out)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  set(${out} "\"${value}\"" PARENT_SCOPE)
endfunction()

foreach(_name FIREBASE_API_KEY FIREBASE_APP_ID FIREBASE_MESSAGING_SENDER_ID FIREBASE_PROJECT_ID
              FIREBASE_STORAGE_BUCKET BACKEND_BASE_URL AUTH_EMULATOR_HOST FIRESTORE_EMULATOR_HOST)
  _tremolark_cxx_string("${TREMOLARK_${_name}}" TREMOLARK_CXX_${_name})
endforeach()

set(TREMOLARK_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
configure_file("${CMAKE_CURRENT_LIST_DIR}/deployment_settings.h.in"
               "${TREMOLARK_GENERATED_DIR}/tremolark/deployment_settings.h" @ONLY)

add_library(tremolark_deployment INTERFACE)
target_include_directories(tremolark_deployment INTERFACE "${TREMOLARK_GENERATED_DIR}")
