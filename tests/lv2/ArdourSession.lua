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
local dir = assert(os.getenv("HG_SESSION_DIR"))
local name = assert(os.getenv("HG_SESSION_NAME"))
local uri = assert(os.getenv("HG_PLUGIN_URI"))
local frames = tonumber(assert(os.getenv("HG_FRAMES")))
local kind = os.getenv("HG_PLUGIN_TYPE") or "LV2"
local types = { LV2 = ARDOUR.PluginType.LV2, VST3 = ARDOUR.PluginType.VST3 }
local plugin_type = assert(types[kind], "unknown plug-in type " .. kind)
local rate = 48000

AudioEngine:set_backend("None (Dummy)", "", "")
AudioEngine:set_device_name("Silence")
AudioEngine:set_sample_rate(rate)
AudioEngine:set_buffer_size(1024)
assert(AudioEngine:start(false) == 0, "the dummy back end did not start")
local s = assert(create_session(dir, name, rate), "no session")
s:cfg():set_native_file_data_format(ARDOUR.SampleFormat.Float)

-- The input: rendered once into a region, kept as files in the session.
local source = s:new_audio_track(2, 2, nil, 1, "Source", ARDOUR.PresentationInfo.max_order,
  ARDOUR.TrackMode.Normal, true):front()
local signal = ARDOUR.LuaAPI.new_luaproc(s, "Harrowgleam Test Signal")
assert(not signal:isnil(), "the test signal script was not found")
source:add_processor_by_index(signal, 0, nil, true)
local region = source:bounce_range(0, frames, ARDOUR.InterThreadInfo(), source:main_outs(), false, "loud")
assert(not region:isnil(), "the bounce failed")
source:remove_processor(signal, nil, true)
for c = 0, region:to_audioregion():n_channels() - 1 do
  print("HG-SOURCE " .. region:source(c):to_filesource():path())
end

-- The limited track: the region without fades, the plug-in first in the chain.
local track = s:new_audio_track(2, 2, nil, 1, "Limited", ARDOUR.PresentationInfo.max_order,
  ARDOUR.TrackMode.Normal, true):front()
local plugin = ARDOUR.LuaAPI.new_plugin(s, uri, plugin_type, "")
assert(not plugin:isnil(), "Ardour did not find " .. uri)
track:add_processor_by_index(plugin, 0, nil, true)
ARDOUR.LuaAPI.set_processor_param(plugin, 0, tonumber(os.getenv("HG_INPUT_GAIN_DB") or "0"))
ARDOUR.LuaAPI.set_processor_param(plugin, 1, tonumber(os.getenv("HG_OUT_CEILING_DB") or "0"))
ARDOUR.LuaAPI.set_processor_param(plugin, 2, tonumber(os.getenv("HG_SOFTNESS") or "0"))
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
local audio = region:to_audioregion()
audio:set_fade_in_active(false)
audio:set_fade_out_active(false)
track:playlist():add_region(region, Temporal.timepos_t(0), 1, false, 0, 0, false)

-- A VST 3 plug-in takes values through its process calls (Ardour queues them there),
-- so the state saved below holds them only once the engine has run a few cycles.
if kind == "VST3" then
  ARDOUR.LuaAPI.usleep(500000)
end

print("HG-LATENCY " .. plugin:to_plugininsert():signal_latency())
print("HG-CREATOR " .. plugin:to_insert():plugin(0):maker())
print("HG-TRACK-LATENCY " .. track:signal_latency())
s:save_state("", false, false, false, false, false)
close_session()
print("HG-SAVED")
