# Qtractor's own plug-in scanner reads the library as that host's loader does. It prints one line
# per plug-in: CLAP|name|inputs:outputs|MIDI in:out|parameters:outputs|hints|path|index|id. It
# counts the bypass parameter beside the table's 36. The library holds the stereo and the mono
# plug-in.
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
if(NOT count EQUAL 2)
    message(FATAL_ERROR "expected two plug-ins, the scanner printed: ${out}")
endif()
# In the factory's order: the stereo plug-in, then the mono one with one input.
set(wanted "Tavimor|2:2" "Tavimor Mono|1:2")
foreach(index RANGE 1)
    list(GET lines ${index} line)
    list(GET wanted ${index} want)
    string(REPLACE "|" ";" fields "${line}")
    list(GET fields 1 name)
    list(GET fields 2 audio)
    list(GET fields 4 parameters)
    list(GET fields 7 position)
    if(NOT "${name}|${audio}" STREQUAL want OR NOT parameters MATCHES "^37:"
       OR NOT position EQUAL index)
        message(FATAL_ERROR
            "expected ${want} audio, 36 parameters and the bypass at index ${index}: ${line}")
    endif()
endforeach()
message(STATUS "the scanner lists: ${lines}")
