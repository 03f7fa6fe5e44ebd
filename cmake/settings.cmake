# Build settings compiled into the program. Nothing at run time can change them.
set(SELVARIN_FRONTEND_ORIGIN "https://app.selvarin.example" CACHE STRING
    "Scheme, host and optional port of the remote web application")
set(SELVARIN_UPDATE_ORIGIN "https://updates.selvarin.example" CACHE STRING
    "Scheme, host and optional port of the update server")
set(SELVARIN_UPDATER_PUBKEY
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgRUEyQTkwRDFENDQ0NDZCRApSV1M5UmtUVTBaQXE2bDE1Z1ZTQ2QzR1hFZDVtQXRGQVhWWldhWlkzUDlUOHVidk91MCtMWjhwVQo="
    CACHE STRING "Base64 of the two-line public-key text that update packages are verified against")
set(SELVARIN_CRASH_REPORT_DSN
    "https://5f0c8e2a9b7d4c1e8a3f6b2d0e9c7a41@ingest.selvarin.example/4711084230651729"
    CACHE STRING "Address of the crash-report project: https://PUBLIC_KEY@HOST[:PORT]/PROJECT_ID")

# The frontend may be plain http only on loopback (demo and end-to-end builds). Hosts are lower case:
# the window loads the stored text byte for byte, and URL parsing lower-cases a host.
if(NOT SELVARIN_FRONTEND_ORIGIN MATCHES "^https://[a-z0-9.-]+(:[0-9]+)?$"
   AND NOT SELVARIN_FRONTEND_ORIGIN MATCHES "^http://(127\\.0\\.0\\.1|\\[::1\\]|localhost)(:[0-9]+)?$")
  message(FATAL_ERROR "SELVARIN_FRONTEND_ORIGIN must be https://HOST[:PORT], or http:// on 127.0.0.1, [::1] or "
                      "localhost; got '${SELVARIN_FRONTEND_ORIGIN}'")
endif()
# The updater refuses any endpoint that is not https when the application starts.
if(NOT SELVARIN_UPDATE_ORIGIN MATCHES "^https://[a-z0-9.-]+(:[0-9]+)?$")
  message(FATAL_ERROR "SELVARIN_UPDATE_ORIGIN must be https://HOST[:PORT]; got '${SELVARIN_UPDATE_ORIGIN}'")
endif()
# The crash-report client refuses a malformed address when the program starts.
include(${CMAKE_CURRENT_LIST_DIR}/crash_report_dsn.cmake)
if(NOT SELVARIN_UPDATER_PUBKEY MATCHES "^[A-Za-z0-9+/]+=*$")
  message(FATAL_ERROR "SELVARIN_UPDATER_PUBKEY must be base64 text")
endif()

configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.hpp.in
               ${CMAKE_BINARY_DIR}/generated/selvarin/build_settings.hpp @ONLY)
add_library(selvarin_build_settings INTERFACE)
target_include_directories(selvarin_build_settings INTERFACE ${CMAKE_BINARY_DIR}/generated)
