# Qtractor's own plug-in scanner reads the library as that host's loader does. It prints one line
# per plug-in: CLAP|name|inputs:outputs|MIDI in:out|parameters:outputs|hints|path|index|id. It
# counts the bypass parameter beside the table's 36.
#   LIBRARY  tavimor.clap
#   SCANNER  qtractor_plugin_scan
if(NOT EXISTS "${SCANNER}")
    message(STATUS "qtractor_scan: skipped, no ${SCANNER} (tools/install-deps installs qtractor)")
    return()
endif()
execute_process(COMMAND sh -c "printf 'CLAP:%s\\n' \"$0\" | \"$1\"" "${LIBRARY}" "${SCANNER}"
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 60)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the scanner failed (${rc}): ${err}")
endif()
string(REGEX MATCHALL "CLAP\\|[^\n]*" lines "${out}")
list(LENGTH lines count)
if(NOT count EQUAL 1)
    message(FATAL_ERROR "expected one plug-in, the scanner printed: ${out}")
endif()
string(REPLACE "|" ";" fields "${lines}")
list(GET fields 1 name)
list(GET fields 2 audio)
list(GET fields 4 parameters)
if(NOT name STREQUAL "Tavimor" OR NOT audio STREQUAL "2:2" OR NOT parameters MATCHES "^37:")
    message(FATAL_ERROR "expected Tavimor with 2:2 audio and 36 parameters and the bypass: ${lines}")
endif()
message(STATUS "the scanner lists: ${lines}")
