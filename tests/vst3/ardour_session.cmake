# Ardour's headless Lua tool loads the bundle into a session and runs it (ardour_session.lua),
# from a scratch HOME of the run's own whose ~/.vst3 holds the bundle (ardour_host.cmake). The
# scratch folder is removed at the end.
#   BUNDLE       Tavimor.vst3
#   SCANNER_DIR  Ardour's library folder, which holds ardour-vst3-scanner
#   LUA_TOOL     ardour7-lua
#   SCRIPT       ardour_session.lua
#   SCRATCH      a folder under which each run makes its own
include(${CMAKE_CURRENT_LIST_DIR}/ardour_host.cmake)
if(NOT EXISTS "${ARDOUR_SCANNER}" OR NOT EXISTS "${LUA_TOOL}")
    message(STATUS "ardour_session: skipped, no ${ARDOUR_SCANNER} or ${LUA_TOOL} "
        "(tools/install-deps installs ardour)")
    return()
endif()
ardour_scratch(run)
ardour_install_bundle("${run}" "${BUNDLE}")
set(SESSION "${run}/session")
configure_file("${SCRIPT}" "${run}/session.lua" @ONLY)
ardour_lua("${run}" "${run}/session.lua" 120)
set(saved "")
if(EXISTS "${SESSION}/tavimor.ardour")
    file(READ "${SESSION}/tavimor.ardour" saved)
endif()
file(REMOVE_RECURSE "${run}")
set(all "${lua_output}")
if(NOT lua_rc EQUAL 0 OR NOT all MATCHES "tavimor-session: closed")
    message(FATAL_ERROR "the session did not run through (${lua_rc}):\n${all}")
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
