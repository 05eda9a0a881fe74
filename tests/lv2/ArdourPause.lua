-- SPDX-License-Identifier: MIT
-- The pause session, headless (ardour7-lua, Ardour's dummy back end at 48000 Hz): a track
-- renders the pause test signal into a region, and a stereo track plays that region,
-- from half a second into the session, through the Harrowgleam LV2 plug-in at the
-- settings given (plain values). The limited track is then rendered twice in a row
-- (Ardour's bounce with its processing, latency compensated), the second time with the
-- plug-in as the first render left it: reduced by the loud end of the region. Prints the
-- source files and those of the two renders, then closes the session.
-- Parameters from the environment:
--   HG_SESSION_DIR, HG_SESSION_NAME, HG_PLUGIN_URI, HG_FRAMES (the signal's length),
--   HG_LEAD (the frames before the region), HG_INPUT_GAIN_DB, HG_OUT_CEILING_DB, HG_SOFTNESS
local dir = assert(os.getenv("HG_SESSION_DIR"))
local name = assert(os.getenv("HG_SESSION_NAME"))
local uri = assert(os.getenv("HG_PLUGIN_URI"))
local frames = tonumber(assert(os.getenv("HG_FRAMES")))
local lead = tonumber(assert(os.getenv("HG_LEAD")))
local rate = 48000

AudioEngine:set_backend("None (Dummy)", "", "")
AudioEngine:set_device_name("Silence")
AudioEngine:set_sample_rate(rate)
AudioEngine:set_buffer_size(1024)
assert(AudioEngine:start(false) == 0, "the dummy back end did not start")
local s = assert(create_session(dir, name, rate), "no session")
s:cfg():set_native_file_data_format(ARDOUR.SampleFormat.Float)

local source = s:new_audio_track(2, 2, nil, 1, "Source", ARDOUR.PresentationInfo.max_order,
  ARDOUR.TrackMode.Normal, true):front()
local signal = ARDOUR.LuaAPI.new_luaproc(s, "Harrowgleam Test Pause")
assert(not signal:isnil(), "the pause signal script was not found")
source:add_processor_by_index(signal, 0, nil, true)
local region = source:bounce_range(0, frames, ARDOUR.InterThreadInfo(), source:main_outs(), false, "pause")
assert(not region:isnil(), "the bounce of the signal failed")
source:remove_processor(signal, nil, true)
for c = 0, region:to_audioregion():n_channels() - 1 do
  print("HG-SOURCE " .. region:source(c):to_filesource():path())
end

local track = s:new_audio_track(2, 2, nil, 1, "Limited", ARDOUR.PresentationInfo.max_order,
  ARDOUR.TrackMode.Normal, true):front()
local plugin = ARDOUR.LuaAPI.new_plugin(s, uri, ARDOUR.PluginType.LV2, "")
assert(not plugin:isnil(), "Ardour did not find " .. uri)
track:add_processor_by_index(plugin, 0, nil, true)
ARDOUR.LuaAPI.set_processor_param(plugin, 0, tonumber(os.getenv("HG_INPUT_GAIN_DB") or "0"))
ARDOUR.LuaAPI.set_processor_param(plugin, 1, tonumber(os.getenv("HG_OUT_CEILING_DB") or "0"))
ARDOUR.LuaAPI.set_processor_param(plugin, 2, tonumber(os.getenv("HG_SOFTNESS") or "0"))
local audio = region:to_audioregion()
audio:set_fade_in_active(false)
audio:set_fade_out_active(false)
track:playlist():add_region(region, Temporal.timepos_t(lead), 1, false, 0, 0, false)

for _, render in ipairs({ "first", "second" }) do
  local r = track:bounce_range(0, lead + frames, ARDOUR.InterThreadInfo(), track:main_outs(), false, render)
  assert(not r:isnil(), "the " .. render .. " render failed")
  for c = 0, r:to_audioregion():n_channels() - 1 do
    print("HG-RENDER " .. render .. " " .. r:source(c):to_filesource():path())
  end
end
close_session()
print("HG-DONE")
