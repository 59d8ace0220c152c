-- A user picks a factory preset in Ardour's headless Lua tool: the plug-in on a stereo track, one
-- value moved away from its default first, the preset loaded through the host's own preset call,
-- the transport rolled, the values printed as the host shows them and the session saved. The
-- CMake script around it reads what this prints; ardour_reload.lua loads the saved session.
io.stdout:setvbuf("line") -- a hang is killed; what came before it must still be read
dofile("@LUA_LIB@")
local s = create_session("@SESSION@", "tavimor", 48000)
assert(s, "no session")
local tracks = Session:new_audio_track(2, 2, nil, 1, "t", ARDOUR.PresentationInfo.max_order,
    ARDOUR.TrackMode.Normal, true)
local p = ARDOUR.LuaAPI.new_plugin(Session, "Tavimor", ARDOUR.PluginType.VST3, "")
assert(not p:isnil(), "the plug-in is not found")
assert(tracks:front():add_processor_by_index(p, 0, nil, true) == 0, "the plug-in is not added")
local plugin = p:to_insert():plugin(0)

-- The factory presets as the host lists them: "VST3-P:<uid>:<index in four digits>".
local function uri(index)
    return string.format("VST3-P:%s:%04d", plugin:unique_id(), index)
end
local index = 0
while plugin:preset_by_uri(uri(index)) do
    print("tavimor-preset: preset " .. uri(index) .. " " .. plugin:preset_by_uri(uri(index)).label)
    index = index + 1
end
local byLabel = plugin:preset_by_label("@PRESET@")
assert(byLabel, "no preset labelled @PRESET@")
print("tavimor-preset: labelled @PRESET@ " .. byLabel.uri)

-- The moved value reaches the plug-in's processing before the preset does: in one block the two
-- would arrive at the same frame in queues of their own, with no order between them.
ARDOUR.LuaAPI.set_processor_param(p, parameter_index(p, "@MOVED@"), @MOVED_TO@)
print("tavimor-preset: ran " .. roll(4800, 60))
show("tavimor-preset:", "before", p)
print("tavimor-preset: loading " .. uri(@INDEX@))
assert(plugin:load_preset(plugin:preset_by_uri(uri(@INDEX@))), "load_preset failed")
print("tavimor-preset: loaded")
show("tavimor-preset:", "loaded", p)
print("tavimor-preset: ran " .. roll(24000, 60))
show("tavimor-preset:", "rendered", p)
Session:save_state("", false, false, false, false, false)
close_session()
print("tavimor-preset: closed")
