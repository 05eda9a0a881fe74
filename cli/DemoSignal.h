// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

// The demo's built-in test signal: eight seconds of music-like stereo material at
// 48000 Hz (kick and snare drums, hi-hats, a bass line and chord tones over four bars,
// the third without drums), with drum hits peaking well above full scale.
// Interleaved left/right float samples; the same on every run.
std::vector<float> MakeDemoSignal(int& sampleRate, int& channels);
