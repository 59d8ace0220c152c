# Ardour's own VST3 scanner loads the bundle as that host does and writes what it found to a cache
# file under XDG_CACHE_HOME (ardour7/vst/*.v3i). HOME and the XDG folders point into a scratch
# folder of the run's own (ardour_host.cmake) that the test removes, so the scan leaves nothing
# behind.
#   BUNDLE       Tavimor.vst3
#   SCANNER_DIR  Ardour's library folder, which holds ardour-vst3-scanner
#   SCRATCH      a folder under which each run makes its own
include(${CMAKE_CURRENT_LIST_DIR}/ardour_host.cmake)
if(NOT EXISTS "${ARDOUR_SCANNER}")
    message(STATUS "ardour_scan: skipped, no ${ARDOUR_SCANNER} (tools/install-deps installs ardour)")
    return()
endif()
ardour_scratch(run)
ardour_environment(environment "${run}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${environment} LD_LIBRARY_PATH=${SCANNER_DIR}
        ${ARDOUR_SCANNER} -v "${BUNDLE}"
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 60)
file(GLOB_RECURSE caches "${run}/*.v3i")
set(cache "")
foreach(file IN LISTS caches)
    file(READ "${file}" text)
    string(APPEND cache "${text}")
endforeach()
file(REMOVE_RECURSE "${run}")
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the scanner failed (${rc}):\n${out}\n${err}")
endif()
string(REGEX MATCHALL "<VST3Info [^>]*>" infos "${cache}")
list(LENGTH infos count)
if(NOT count EQUAL 2)
    message(FATAL_ERROR "expected two plug-ins in the scanner's cache, got:\n${cache}\n${out}\n${err}")
endif()
# Both classes, each with its own buses: the stereo one 2 in, the mono one 1 in, both 2 out.
foreach(class "name=\"Tavimor\";n_inputs=\"2\"" "name=\"Tavimor Mono\";n_inputs=\"1\"")
    set(found "")
    foreach(info IN LISTS infos)
        set(all TRUE)
        foreach(want ${class} "vendor=\"Korvash\"" "category=\"Fx|Modulation\""
                "n_outputs=\"2\"" "n_aux_inputs=\"0\"" "n_aux_outputs=\"0\"")
            string(FIND "${info}" "${want}" at)
            if(at LESS 0)
                set(all FALSE)
            endif()
        endforeach()
        if(all)
            set(found "${info}")
        endif()
    endforeach()
    if(NOT found)
        message(FATAL_ERROR "no entry in the scanner's cache has ${class}: ${infos}")
    endif()
endforeach()
message(STATUS "the scanner indexes: ${infos}")
