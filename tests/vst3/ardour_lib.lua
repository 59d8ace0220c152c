-- Helpers of the Lua scripts the Ardour tests run in the headless tool.

-- Rolls the transport until the engine has run `samples` more, or `seconds` of waiting have
-- passed, and stops it; returns the samples run. Under load the transport starts late, and a fixed
-- wait could end before the engine had run the plug-in at all.
function roll(samples, seconds)
    local start = Session:transport_sample()
    Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
    local step = 50000
    local waited = 0
    while Session:transport_sample() < start + samples and waited < seconds * 1000000 do
        ARDOUR.LuaAPI.usleep(step)
        waited = waited + step
    end
    local ran = Session:transport_sample() - start
    Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
    ARDOUR.LuaAPI.usleep(200000)
    return ran
end

-- Prints every parameter of the processor as the host shows it, one line each:
-- "<prefix> value <tag> <label> = <value>", the value to three decimals.
function show(prefix, tag, proc)
    local plugin = proc:to_insert():plugin(0)
    for i = 0, plugin:parameter_count() - 1 do
        if plugin:parameter_is_input(i) then
            local value = ARDOUR.LuaAPI.get_processor_param(proc, i, true)
            print(string.format("%s value %s %s = %.3f", prefix, tag, plugin:parameter_label(i),
                value))
        end
    end
end

-- The index of the parameter the host labels `label`.
function parameter_index(proc, label)
    local plugin = proc:to_insert():plugin(0)
    for i = 0, plugin:parameter_count() - 1 do
        if plugin:parameter_label(i) == label then return i end
    end
    error("no parameter labelled " .. label)
end
