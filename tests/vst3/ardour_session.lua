-- A session in Ardour's headless Lua tool: a stereo track with the plug-in on it, a parameter set
-- through the host, the transport rolled for a while so the engine runs the plug-in, the session
-- saved. The CMake script around it reads what this prints and the saved session.
dofile("@LUA_LIB@")
local s = create_session("@SESSION@", "tavimor", 48000)
assert(s, "no session")
local tracks = Session:new_audio_track(2, 2, nil, 1, "t", ARDOUR.PresentationInfo.max_order,
    ARDOUR.TrackMode.Normal, true)
local track = tracks:front()
local p = ARDOUR.LuaAPI.new_plugin(Session, "Tavimor", ARDOUR.PluginType.VST3, "")
assert(not p:isnil(), "the plug-in is not found")
assert(track:add_processor_by_index(p, 0, nil, true) == 0, "the plug-in is not added")
local pi = p:to_insert()
local plugin = pi:plugin(0)
print("tavimor-session: name " .. plugin:name() .. " maker " .. plugin:maker())
print("tavimor-session: in " .. pi:input_streams():n_audio() .. " out " ..
    pi:output_streams():n_audio())
ARDOUR.LuaAPI.set_processor_param(p, 0, 1)
print("tavimor-session: parameter 0 " .. ARDOUR.LuaAPI.get_processor_param(p, 0, true))
local ran = roll(65536, 60)
print("tavimor-session: ran " .. ran .. " active " .. tostring(p:active()))
Session:save_state("", false, false, false, false, false)
close_session()
print("tavimor-session: closed")
