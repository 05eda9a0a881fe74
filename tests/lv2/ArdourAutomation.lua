-- SPDX-License-Identifier: MIT
-- Builds the automation test session headless (ardour7-lua, Ardour's dummy back end at
-- 48000 Hz): a quiet tone rendered into a region, and one stereo track per plug-in
-- playing it, each with the plug-in first in its chain and its input gain automated as a
-- step from 0 dB to +12 dB. Every track feeds a pair of channels of its own on the master
-- bus (widened, its panner bypassed), so that one export holds each track's output.
-- The tracks: Harrowgleam as LV2, as VST 2 and (with HG_VST3 set) as VST 3 with the step at
-- HG_STEP_FRAME; Harrowgleam LV2 with the step drawn at HG_EARLY_FRAME; x42 dpl and LSP
-- Limiter (latent look-ahead limiters) and ACE Amplifier (no latency) with the step at
-- HG_STEP_FRAME.
-- Prints one line per track, "HG-TRACK <name> <first master channel> <latency>", and the
-- region's first source file; saves the session and closes it.
-- Parameters from the environment: HG_SESSION_DIR, HG_SESSION_NAME, HG_FRAMES,
--   HG_STEP_FRAME, HG_EARLY_FRAME, HG_VST3
-- The shared set-up, from this script's folder.
dofile((debug.getinfo(1, "S").source:match("^@(.*/)") or "./") .. "ArdourCommon.lua")
local frames = tonumber(assert(os.getenv("HG_FRAMES")))
local step = tonumber(assert(os.getenv("HG_STEP_FRAME")))
local early = tonumber(assert(os.getenv("HG_EARLY_FRAME")))
local plus12 = 10 ^ (12 / 20)

-- name, plug-in, type, control's index among the control ports, its parameter id, its
-- range (to catch another version's port layout), values before and after, step frame.
-- The VST 2 Input Gain is normalised: -12 dB at 0 to +24 dB at 1; the VST 3 one is plain
-- in Ardour.
local tracks = {
  { "hg-lv2", "https://harrowgleam.org/lv2/stereo", ARDOUR.PluginType.LV2, 0, 0, -12, 24, 0, 12, step },
  { "hg-vst2", "1516391281", ARDOUR.PluginType.LXVST, 0, 0, 0, 1, 1 / 3, 2 / 3, step },
  { "hg-lv2-early", "https://harrowgleam.org/lv2/stereo", ARDOUR.PluginType.LV2, 0, 0, -12, 24, 0, 12, early },
  { "dpl", "http://gareus.org/oss/lv2/dpl#stereo", ARDOUR.PluginType.LV2, 1, 3, -10, 30, 0, 12, step },
  { "lsp", "http://lsp-plug.in/plugins/lv2/limiter_stereo", ARDOUR.PluginType.LV2, 1, 5, 0, 1000, 1, plus12, step },
  { "ace-amp", "ACE Amplifier", ARDOUR.PluginType.Lua, 0, 0, -20, 20, 0, 12, step },
}
if os.getenv("HG_VST3") then
  table.insert(tracks, { "hg-vst3", "Harrowgleam", ARDOUR.PluginType.VST3, 0, 0, -12, 24, 0, 12, step })
end

local s = hg.new_session()
-- The input: rendered once into a region, kept as files in the session.
local region = hg.render_signal(s, "Harrowgleam Test Tone", frames, "tone")

-- Two master channels per track.
local master = s:master_out()
for _ = 3, 2 * #tracks do
  master:input():add_port("", nil, ARDOUR.DataType("audio"))
  master:output():add_port("", nil, ARDOUR.DataType("audio"))
end
master:panner_shell():set_bypassed(true)

local routes = {}
for k, entry in ipairs(tracks) do
  local label, id, kind, index, parameter, lower, upper, before, after, at = table.unpack(entry)
  local track, plugin = hg.plugin_track(s, label, id, kind, region, 0)
  local list, events, descriptor = ARDOUR.LuaAPI.plugin_automation(plugin, index)
  assert(not list:isnil(), label .. ": no automation list")
  assert(math.abs(descriptor.lower - lower) < 1e-3 and math.abs(descriptor.upper - upper) < 1e-3,
    label .. ": the automated control's range is " .. descriptor.lower .. " .. " .. descriptor.upper)
  local control = plugin:to_automatable():automation_control(
    Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, parameter), false)
  assert(not control:isnil(), label .. ": no automation control")
  control:set_automation_state(ARDOUR.AutoState.Play)
  events:set_interpolation(Evoral.InterpolationStyle.Discrete)
  events:add(Temporal.timepos_t(0), before, false, false)
  events:add(Temporal.timepos_t(at), after, false, false)
  routes[k] = track
  print("HG-TRACK " .. label .. " " .. (2 * k - 2) .. " " .. plugin:to_plugininsert():signal_latency())
end

-- Each track to its own pair of master channels alone (the test's configuration turns
-- Ardour's automatic connections off: they are made later, from a thread of Ardour's).
for k, track in ipairs(routes) do
  track:output():disconnect_all(nil)
  track:output():audio(0):connect(master:input():audio(2 * k - 2):name())
  track:output():audio(1):connect(master:input():audio(2 * k - 1):name())
end

hg.save_and_close(s)
