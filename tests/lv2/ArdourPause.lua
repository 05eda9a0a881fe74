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
-- The shared set-up, from this script's folder.
dofile((debug.getinfo(1, "S").source:match("^@(.*/)") or "./") .. "ArdourCommon.lua")
local uri = assert(os.getenv("HG_PLUGIN_URI"))
local frames = tonumber(assert(os.getenv("HG_FRAMES")))
local lead = tonumber(assert(os.getenv("HG_LEAD")))

local s = hg.new_session()
local region = hg.render_signal(s, "Harrowgleam Test Pause", frames, "pause")
local track = hg.limited_track(s, uri, ARDOUR.PluginType.LV2, region, lead)

for _, render in ipairs({ "first", "second" }) do
  local r = track:bounce_range(0, lead + frames, ARDOUR.InterThreadInfo(), track:main_outs(), false, render)
  assert(not r:isnil(), "the " .. render .. " render failed")
  for c = 0, r:to_audioregion():n_channels() - 1 do
    print("HG-RENDER " .. render .. " " .. r:source(c):to_filesource():path())
  end
end
close_session()
print("HG-DONE")
