# Fails unless SELVARIN_CRASH_REPORT_DSN has the form the crash-report client reads when the program
# starts: https, the 32-hex-digit public key as the whole user part, a host name, an IPv4 address or
# [::1], an optional port up to 65535, and the 16-digit project id as the whole path. Included by
# settings.cmake; `cmake -DSELVARIN_CRASH_REPORT_DSN=... -P` runs it alone.
string(REPEAT "[0-9A-Fa-f]" 32 dsn_key)
string(REPEAT "[0-9]" 16 dsn_project)
set(dsn_valid FALSE)
if(SELVARIN_CRASH_REPORT_DSN MATCHES "^https://${dsn_key}@([A-Za-z0-9.-]+|\\[::1\\])(:([0-9]*))?/${dsn_project}$")
  set(dsn_valid TRUE)
  if(NOT CMAKE_MATCH_3 STREQUAL "" AND CMAKE_MATCH_3 GREATER 65535)
    set(dsn_valid FALSE)
  endif()
endif()
if(NOT dsn_valid)
  message(FATAL_ERROR "SELVARIN_CRASH_REPORT_DSN must be https://PUBLIC_KEY@HOST[:PORT]/PROJECT_ID with a "
                      "32-hex-digit key and a 16-digit project id; got '${SELVARIN_CRASH_REPORT_DSN}'")
endif()
