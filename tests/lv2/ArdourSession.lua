-- SPDX-License-Identifier: MIT
-- Builds the test session headless (ardour7-lua, Ardour's dummy back end at 48000 Hz):
-- a track renders the loud test signal into a region (a bounce, so the session holds it
-- as a file), and a stereo track plays that region through the Harrowgleam LV2 or VST 3
-- plug-in at the settings given (plain values: dB and the step). Prints the plug-in's
-- latency and its creator as Ardour reports them, saves the session and closes it.
-- Parameters from the environment:
--   HG_SESSION_DIR, HG_SESSION_NAME, HG_PLUGIN_URI (the LV2 URI, or the VST 3 name),
--   HG_PLUGIN_TYPE (LV2, the default, or VST3), HG_FRAMES,
--   HG_INPUT_GAIN_DB, HG_OUT_CEILING_DB, HG_SOFTNESS, HG_HIGH_PASS (0, the default, or 1)
-- The shared set-up, from this script's folder.
dofile((debug.getinfo(1, "S").source:match("^@(.*/)") or "./") .. "ArdourCommon.lua")
local uri = assert(os.getenv("HG_PLUGIN_URI"))
local frames = tonumber(assert(os.getenv("HG_FRAMES")))
local kind = os.getenv("HG_PLUGIN_TYPE") or "LV2"
local types = { LV2 = ARDOUR.PluginType.LV2, VST3 = ARDOUR.PluginType.VST3 }
local plugin_type = assert(types[kind], "unknown plug-in type " .. kind)

local s = hg.new_session()
-- The input: rendered once into a region, kept as files in the session.
local region = hg.render_signal(s, "Harrowgleam Test Signal", frames, "loud")
-- The limited track: the region without fades, the plug-in first in the chain.
local track, plugin = hg.limited_track(s, uri, plugin_type, region, 0)
-- The High-pass switch, found by its name: its place among the control ports differs
-- between the formats (LV2 counts its control outputs too).
local high_pass = tonumber(os.getenv("HG_HIGH_PASS") or "0")
if high_pass ~= 0 then
  local plug = plugin:to_insert():plugin(0)
  local control, found = 0, nil
  for j = 0, plug:parameter_count() - 1 do
    if plug:parameter_is_control(j) then
      if plug:parameter_label(j) == "High-pass 5 Hz" then
        found = control
      end
      control = control + 1
    end
  end
  assert(found, "the plug-in has no High-pass 5 Hz parameter")
  assert(ARDOUR.LuaAPI.set_processor_param(plugin, found, high_pass), "High-pass 5 Hz not set")
end
-- A VST 3 plug-in takes values through its process calls (Ardour queues them there),
-- so the state saved below holds them only once the engine has run a few cycles.
if kind == "VST3" then
  ARDOUR.LuaAPI.usleep(500000)
end

print("HG-LATENCY " .. plugin:to_plugininsert():signal_latency())
print("HG-CREATOR " .. plugin:to_insert():plugin(0):maker())
print("HG-TRACK-LATENCY " .. track:signal_latency())
hg.save_and_close(s)
