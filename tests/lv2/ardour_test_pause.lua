-- SPDX-License-Identifier: MIT
ardour {
	["type"]    = "dsp",
	name        = "Harrowgleam Test Pause",
	category    = "Utility",
	license     = "MIT",
	author      = "Harrowgleam",
	description = [[A test signal for the pause session: per channel one loud second (a 55 Hz tone at +12 dBFS), half a second of exact zeros, a second of quiet music-like tones, and half a second of the loud tone again.]]
}

function dsp_ioconfig ()
	return { { audio_in = -1, audio_out = -1 } }
end

local rate = 48000
local pos = 0

function dsp_init (r)
	rate = r
end

function dsp_run (ins, outs, n_samples)
	for c = 1, #outs do
		local o = outs[c]:array ()
		for i = 1, n_samples do
			local t = (pos + i - 1) / rate
			local x = 0
			if t < 1 or (t >= 2.5 and t < 3) then
				x = 4 * math.sin (2 * math.pi * 55 * t + 0.3 * c)
			elseif t >= 1.5 and t < 2.5 then
				x = 0.3 * math.sin (2 * math.pi * 98 * c * t + 0.5) + 0.15 * math.sin (2 * math.pi * 587 * t + c)
					+ 0.08 * math.sin (2 * math.pi * 3140 * t)
			end
			o[i] = x
		end
	end
	pos = pos + n_samples
end
