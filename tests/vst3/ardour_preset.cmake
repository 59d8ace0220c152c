# A factory preset picked in Ardour's headless Lua tool (ardour_preset.lua): the load must return,
# the values the host shows after a render must be the preset's, and loading the saved session in
# a second run (ardour_reload.lua) must show them again. A host that hangs in the preset load
# fails here after a timeout instead of holding up the suite.
#   BUNDLE       Tavimor.vst3
#   SCANNER_DIR  Ardour's library folder, which holds ardour-vst3-scanner
#   LUA_TOOL     ardour7-lua
#   SCRIPT       ardour_preset.lua
#   RELOAD       ardour_reload.lua
#   SCRATCH      a folder under which each run makes its own
include(${CMAKE_CURRENT_LIST_DIR}/ardour_host.cmake)
if(NOT EXISTS "${ARDOUR_SCANNER}" OR NOT EXISTS "${LUA_TOOL}")
    message(STATUS "ardour_preset: skipped, no ${ARDOUR_SCANNER} or ${LUA_TOOL} "
        "(tools/install-deps installs ardour)")
    return()
endif()

# Jet Flanger, program 8, with the values effect/programs.cpp gives it. Flange Mix is not among
# them, so it is back at its default although the script moves it to 80 first.
set(PRESET "Jet Flanger")
set(INDEX 8)
set(MOVED "Flange Mix")
set(MOVED_TO 80)
set(expected "Chorus On = 0.000" "Flanger On = 1.000" "Flange Rate = 0.150"
    "Flange Depth = 85.000" "Flange FB = 70.000" "Flange Manual = 35.000" "Flange Mix = 50.000")
# Seconds for one run of the tool; a normal run takes a few.
set(limit 60)

ardour_scratch(run)
ardour_install_bundle("${run}" "${BUNDLE}")
set(SESSION "${run}/session")
configure_file("${SCRIPT}" "${run}/preset.lua" @ONLY)
configure_file("${RELOAD}" "${run}/reload.lua" @ONLY)
ardour_lua("${run}" "${run}/preset.lua" ${limit})
set(picked "${lua_output}")
set(picked_rc "${lua_rc}")
set(reloaded "")
if(picked_rc EQUAL 0)
    ardour_lua("${run}" "${run}/reload.lua" ${limit})
    set(reloaded "${lua_output}")
    set(reloaded_rc "${lua_rc}")
endif()
file(REMOVE_RECURSE "${run}")

if(picked MATCHES "tavimor-preset: loading" AND NOT picked MATCHES "tavimor-preset: loaded")
    message(FATAL_ERROR "Ardour did not come back from load_preset within ${limit} s "
        "(${picked_rc}):\n${picked}")
endif()
if(NOT picked_rc EQUAL 0 OR NOT picked MATCHES "tavimor-preset: closed")
    message(FATAL_ERROR "the preset session did not run through (${picked_rc}):\n${picked}")
endif()
string(REGEX MATCH "tavimor-preset: preset (VST3-P:[0-9A-F]+:0*${INDEX}) ${PRESET}\n" listed
    "${picked}")
if(NOT listed)
    message(FATAL_ERROR "the host does not list ${PRESET} as preset ${INDEX}:\n${picked}")
endif()
string(FIND "${picked}" "tavimor-preset: labelled ${PRESET} ${CMAKE_MATCH_1}\n" at)
if(at LESS 0)
    message(FATAL_ERROR "the host finds another preset by the label ${PRESET}:\n${picked}")
endif()
string(REGEX MATCH "tavimor-preset: ran ([0-9]+)" _ "${picked}")
if(NOT CMAKE_MATCH_1 GREATER 0)
    message(FATAL_ERROR "the transport did not move, so the plug-in never ran:\n${picked}")
endif()
if(NOT reloaded_rc EQUAL 0 OR NOT reloaded MATCHES "tavimor-preset: closed")
    message(FATAL_ERROR "the saved session did not load and run (${reloaded_rc}):\n${reloaded}")
endif()

foreach(tag rendered reloaded reloaded-rendered)
    set(output "${picked}")
    if(tag MATCHES "^reloaded")
        set(output "${reloaded}")
    endif()
    foreach(want IN LISTS expected)
        string(FIND "${output}" "tavimor-preset: value ${tag} ${want}\n" at)
        if(at LESS 0)
            string(REGEX MATCHALL "tavimor-preset: value ${tag} [^\n]*" shown "${output}")
            list(JOIN shown "\n" shown)
            message(FATAL_ERROR "${tag}: the host does not show '${want}':\n${shown}")
        endif()
    endforeach()
endforeach()
message(STATUS "Ardour loaded ${PRESET}, showed its values after a render and after a reload")
