# What the Ardour tests share: a scratch folder of each run's own, and the bundle installed in
# that folder's HOME and indexed by Ardour's scanner, as Ardour does before it offers a plug-in.
# The headless Lua tool reads the scanner's cache only; it never scans itself.
#   SCANNER_DIR  Ardour's library folder, which holds ardour-vst3-scanner
#   SCRATCH      a folder under which each run makes its own
set(ARDOUR_SCANNER ${SCANNER_DIR}/ardour-vst3-scanner)
set(LUA_LIB ${CMAKE_CURRENT_LIST_DIR}/ardour_lib.lua) # the scripts' helpers, as @LUA_LIB@

# A folder under SCRATCH that no other run has. Two runs of one test at once (two ctest runs on
# one build tree) each removed the other's HOME and cache when they shared a fixed folder.
function(ardour_scratch out)
    file(MAKE_DIRECTORY "${SCRATCH}")
    execute_process(COMMAND mktemp -d "${SCRATCH}/run.XXXXXX"
        OUTPUT_VARIABLE dir OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0 OR NOT IS_DIRECTORY "${dir}")
        message(FATAL_ERROR "cannot make a scratch folder under ${SCRATCH}")
    endif()
    set(${out} "${dir}" PARENT_SCOPE)
endfunction()

# The environment that keeps Ardour's configuration and caches inside the run's folder.
function(ardour_environment out dir)
    set(${out} HOME=${dir}/home XDG_CACHE_HOME=${dir}/cache XDG_CONFIG_HOME=${dir}/config
        XDG_DATA_HOME=${dir}/data PARENT_SCOPE)
endfunction()

# Copies the bundle into the run's ~/.vst3 and indexes it there. Ardour takes a cache entry only
# when the module's modification time is earlier than the cache file's in whole seconds, so a
# module built or copied in the second of the scan reads as stale and the plug-in is not offered.
# The copy's time is moved well into the past to make that hold whenever the test runs.
function(ardour_install_bundle dir bundle)
    file(MAKE_DIRECTORY "${dir}/home/.vst3")
    file(COPY "${bundle}" DESTINATION "${dir}/home/.vst3")
    get_filename_component(name "${bundle}" NAME)
    set(installed "${dir}/home/.vst3/${name}")
    file(GLOB_RECURSE modules "${installed}/Contents/*.so")
    execute_process(COMMAND touch -d "2000-01-01 00:00:00 UTC" ${modules} RESULT_VARIABLE rc)
    if(NOT modules OR NOT rc EQUAL 0)
        file(REMOVE_RECURSE "${dir}")
        message(FATAL_ERROR "cannot date the module in ${installed}")
    endif()
    ardour_environment(environment "${dir}")
    execute_process(COMMAND ${CMAKE_COMMAND} -E env ${environment} LD_LIBRARY_PATH=${SCANNER_DIR}
            ${ARDOUR_SCANNER} "${installed}"
        OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 60)
    file(GLOB_RECURSE caches "${dir}/cache/*.v3i")
    if(NOT rc EQUAL 0 OR NOT caches)
        file(REMOVE_RECURSE "${dir}")
        message(FATAL_ERROR "the scanner did not index the bundle (${rc}):\n${out}\n${err}")
    endif()
endfunction()

# Runs a Lua script in the headless tool; rc reads "timeout" when it did not finish in time.
function(ardour_lua dir script timeout)
    ardour_environment(environment "${dir}")
    execute_process(COMMAND ${CMAKE_COMMAND} -E env ${environment} ${LUA_TOOL} "${script}"
        WORKING_DIRECTORY "${dir}"
        OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT ${timeout})
    set(lua_rc "${rc}" PARENT_SCOPE)
    set(lua_output "${out}\n${err}" PARENT_SCOPE)
endfunction()
