# Renders the golden set with the native, armhf and aarch64 builds and compares them.
set(armhf_run qemu-arm -L /usr/arm-linux-gnueabihf ${BUILD_ROOT}/armhf/tests/golden_render)
set(aarch64_run qemu-aarch64 -L /usr/aarch64-linux-gnu ${BUILD_ROOT}/aarch64/tests/golden_render)
set(native_run ${BUILD_ROOT}/native/tests/golden_render)

foreach(target native armhf aarch64)
    list(GET ${target}_run -1 program)
    if(NOT EXISTS ${program})
        message(FATAL_ERROR "no ${target} build of golden_render at ${program}: build all three presets first")
    endif()
    file(REMOVE_RECURSE ${OUTPUT}/${target})
    file(MAKE_DIRECTORY ${OUTPUT}/${target})
    execute_process(COMMAND ${${target}_run} render ${OUTPUT}/${target}
        RESULT_VARIABLE rc OUTPUT_QUIET)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${target} render failed")
    endif()
endforeach()

foreach(target armhf native)
    message(STATUS "${target} against aarch64:")
    execute_process(COMMAND ${aarch64_run} compare ${OUTPUT}/${target} ${OUTPUT}/aarch64 --exact
        RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "the ${target} and aarch64 builds do not render the same samples")
    endif()
endforeach()
