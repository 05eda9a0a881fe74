// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

#include "TAudioFormat.h"

// The header of a WAV file written to a stream (a pipe, standard output), where its
// sizes cannot be filled in afterwards: the RIFF and data sizes hold 0xFFFFFFFF, the
// streaming convention that ffmpeg, sox and libsndfile read as "up to the end". The
// samples follow as raw little-endian frames. WAVE_FORMAT_EXTENSIBLE (with the channel
// mask) for more than two channels, more than 16 bits, a channel map, or a WAVEX
// container; else a plain PCM, float, u-law or A-law header. Pure function.
//   channelMap : SF_CHANNEL_MAP_* per channel (empty for none); a map that the mask
//                cannot express (its order is not the mask's, or a position it lacks)
//                gives mask 0 and maskKept false
// Empty when the sample type has no WAV form here (lossy and ADPCM types).
std::string WavStreamHeader(const TAudioFormat& format, int channels, int sampleRate,
                            const std::vector<int>& channelMap, bool& maskKept);
