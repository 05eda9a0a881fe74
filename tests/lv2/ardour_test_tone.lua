-- SPDX-License-Identifier: MIT
ardour {
	["type"]    = "dsp",
	name        = "Harrowgleam Test Tone",
	category    = "Utility",
	license     = "MIT",
	author      = "Harrowgleam",
	description = [[A quiet steady tone for the automation test: 1 kHz at 48 kHz, peak -20 dBFS, in phase so that every half-wave is 24 samples long and starts at a multiple of 24.]]
}

function dsp_ioconfig ()
	return { { audio_in = -1, audio_out = -1 } }
end

local pos = 0

function dsp_run (ins, outs, n_samples)
	for c = 1, #outs do
		local o = outs[c]:array ()
		for i = 1, n_samples do
			o[i] = 0.1 * math.sin (2 * math.pi * (pos + i - 0.5) / 48)
		end
	end
	pos = pos + n_samples
end
