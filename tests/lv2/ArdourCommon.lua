-- SPDX-License-Identifier: MIT
-- What the headless test sessions share (ArdourSession.lua, ArdourPause.lua and
-- ArdourAutomation.lua, each run by ardour7-lua and loading this file from its own
-- folder): the session on Ardour's dummy back end, the test signal rendered into a
-- region, and the tracks with a plug-in first in their chain.
-- Parameters from the environment: HG_SESSION_DIR, HG_SESSION_NAME (new_session);
--   HG_INPUT_GAIN_DB, HG_OUT_CEILING_DB, HG_SOFTNESS (limited_track; 0 when unset)
hg = { rate = 48000 }

-- Starts the dummy back end at 48000 Hz and creates the session HG_SESSION_NAME in
-- HG_SESSION_DIR, its audio files in float.
function hg.new_session()
  local dir = assert(os.getenv("HG_SESSION_DIR"))
  local name = assert(os.getenv("HG_SESSION_NAME"))
  AudioEngine:set_backend("None (Dummy)", "", "")
  AudioEngine:set_device_name("Silence")
  AudioEngine:set_sample_rate(hg.rate)
  AudioEngine:set_buffer_size(1024)
  assert(AudioEngine:start(false) == 0, "the dummy back end did not start")
  local s = assert(create_session(dir, name, hg.rate), "no session")
  s:cfg():set_native_file_data_format(ARDOUR.SampleFormat.Float)
  return s
end

-- A new stereo track.
function hg.stereo_track(s, label)
  return s:new_audio_track(2, 2, nil, 1, label, ARDOUR.PresentationInfo.max_order,
    ARDOUR.TrackMode.Normal, true):front()
end

-- The signal of the Lua DSP script named `script` rendered once into a region of
-- `frames` frames (a bounce, so the session holds it as files), without fades; prints
-- "HG-SOURCE <file>" for each of its channels.
function hg.render_signal(s, script, frames, label)
  local source = hg.stereo_track(s, "Source")
  local signal = ARDOUR.LuaAPI.new_luaproc(s, script)
  assert(not signal:isnil(), "the script '" .. script .. "' was not found")
  source:add_processor_by_index(signal, 0, nil, true)
  local region = source:bounce_range(0, frames, ARDOUR.InterThreadInfo(), source:main_outs(), false, label)
  assert(not region:isnil(), "the bounce of '" .. script .. "' failed")
  source:remove_processor(signal, nil, true)
  local audio = region:to_audioregion()
  for c = 0, audio:n_channels() - 1 do
    print("HG-SOURCE " .. region:source(c):to_filesource():path())
  end
  audio:set_fade_in_active(false)
  audio:set_fade_out_active(false)
  return region
end

-- A new stereo track with the plug-in `id` of `kind` first in its chain, playing the
-- region from frame `at`.
function hg.plugin_track(s, label, id, kind, region, at)
  local track = hg.stereo_track(s, label)
  local plugin = ARDOUR.LuaAPI.new_plugin(s, id, kind, "")
  assert(not plugin:isnil(), "Ardour did not find " .. id)
  track:add_processor_by_index(plugin, 0, nil, true)
  track:playlist():add_region(region, Temporal.timepos_t(at), 1, false, 0, 0, false)
  return track, plugin
end

-- The track "Limited": Harrowgleam (its LV2 URI or its VST 3 name) at the settings of
-- the environment (plain values: dB and the step), playing the region from frame `at`.
function hg.limited_track(s, uri, kind, region, at)
  local track, plugin = hg.plugin_track(s, "Limited", uri, kind, region, at)
  ARDOUR.LuaAPI.set_processor_param(plugin, 0, tonumber(os.getenv("HG_INPUT_GAIN_DB") or "0"))
  ARDOUR.LuaAPI.set_processor_param(plugin, 1, tonumber(os.getenv("HG_OUT_CEILING_DB") or "0"))
  ARDOUR.LuaAPI.set_processor_param(plugin, 2, tonumber(os.getenv("HG_SOFTNESS") or "0"))
  return track, plugin
end

-- Saves the session, closes it and prints "HG-SAVED".
function hg.save_and_close(s)
  s:save_state("", false, false, false, false, false)
  close_session()
  print("HG-SAVED")
end
