-- SPDX-License-Identifier: MIT
ardour {
	["type"]    = "dsp",
	name        = "Harrowgleam Test Signal",
	category    = "Utility",
	license     = "MIT",
	author      = "Harrowgleam",
	description = [[A loud test signal for the LV2 test session: per channel a tone with a slow swell and a high partial, peaking near +6 dBFS.]]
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
		local f = 110 * c
		for i = 1, n_samples do
			local t = (pos + i - 1) / rate
			o[i] = 1.6 * math.sin (2 * math.pi * f * t) * (0.55 + 0.45 * math.sin (2 * math.pi * 0.9 * t))
				+ 0.35 * math.sin (2 * math.pi * 2731 * t + c)
		end
	end
	pos = pos + n_samples
end
