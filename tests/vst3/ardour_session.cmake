# Ardour's headless Lua tool loads the bundle into a session and runs it (ardour_session.lua):
# the scanner indexes the bundle first, as Ardour does before it offers a plug-in, into a cache
# under a scratch HOME whose ~/.vst3 holds the bundle. The scratch folder is removed at the end.
#   BUNDLE       Tavimor.vst3
#   SCANNER_DIR  Ardour's library folder, which holds ardour-vst3-scanner
#   LUA_TOOL     ardour7-lua
#   SCRIPT       ardour_session.lua
#   SCRATCH      a folder the test may make and remove
set(scanner ${SCANNER_DIR}/ardour-vst3-scanner)
if(NOT EXISTS "${scanner}" OR NOT EXISTS "${LUA_TOOL}")
    message(STATUS "ardour_session: skipped, no ${scanner} or ${LUA_TOOL} "
        "(tools/install-deps installs ardour)")
    return()
endif()
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}/home/.vst3")
file(COPY "${BUNDLE}" DESTINATION "${SCRATCH}/home/.vst3")
get_filename_component(name "${BUNDLE}" NAME)
set(SESSION "${SCRATCH}/session")
configure_file("${SCRIPT}" "${SCRATCH}/session.lua" @ONLY)
set(environment HOME=${SCRATCH}/home XDG_CACHE_HOME=${SCRATCH}/cache
    XDG_CONFIG_HOME=${SCRATCH}/config XDG_DATA_HOME=${SCRATCH}/data)
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${environment} LD_LIBRARY_PATH=${SCANNER_DIR}
        ${scanner} "${SCRATCH}/home/.vst3/${name}"
    OUTPUT_VARIABLE scan ERROR_VARIABLE scanErr RESULT_VARIABLE rc TIMEOUT 60)
if(NOT rc EQUAL 0)
    file(REMOVE_RECURSE "${SCRATCH}")
    message(FATAL_ERROR "the scanner failed (${rc}):\n${scan}\n${scanErr}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${environment} ${LUA_TOOL} "${SCRATCH}/session.lua"
    WORKING_DIRECTORY "${SCRATCH}"
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 120)
set(saved "")
if(EXISTS "${SESSION}/tavimor.ardour")
    file(READ "${SESSION}/tavimor.ardour" saved)
endif()
file(REMOVE_RECURSE "${SCRATCH}")
set(all "${out}\n${err}")
if(NOT rc EQUAL 0 OR NOT all MATCHES "tavimor-session: closed")
    message(FATAL_ERROR "the session did not run through (${rc}):\n${all}")
endif()
foreach(want "name Tavimor maker Korvash" "in 2 out 2" "parameter 0 1" "active true")
    if(NOT all MATCHES "tavimor-session: [^\n]*${want}")
        message(FATAL_ERROR "the session's output lacks '${want}':\n${all}")
    endif()
endforeach()
string(REGEX MATCH "tavimor-session: ran ([0-9]+)" _ "${all}")
set(ran "${CMAKE_MATCH_1}")
if(NOT ran GREATER 0)
    message(FATAL_ERROR "the transport did not move, so the plug-in never ran:\n${all}")
endif()
if(NOT saved MATCHES "<Processor [^>]*name=\"Tavimor\"[^>]*type=\"vst3\"")
    message(FATAL_ERROR "the saved session holds no Tavimor VST3 processor")
endif()
message(STATUS "Ardour ran the plug-in for ${ran} samples and saved it in the session")
