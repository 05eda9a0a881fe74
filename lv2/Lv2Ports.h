// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "EffectParameters.h"

// The ports of the two plug-ins, as the generated harrowgleam.ttl declares them (the
// build writes it from this layout and the effect's table, lv2/Lv2Turtle.cpp): the
// control inputs of the first rows at their ids, the latency and the meter, then the
// audio inputs and outputs; rows added to the table later come after the audio ports,
// so no port ever changes its index.
inline constexpr uint32_t kPortLatency = kFirstParamCount;        // control out, samples
inline constexpr uint32_t kPortGainReduction = kPortLatency + 1;  // control out, dB, never above 0
inline constexpr uint32_t kPortFirstAudio = kPortGainReduction + 1;  // inputs, then as many outputs

// The index of a parameter's control port in a plug-in of `channels` channels.
constexpr uint32_t PortOfParam(uint32_t id, uint32_t channels) {
  return id < kFirstParamCount ? id : kPortFirstAudio + 2 * channels + (id - kFirstParamCount);
}

#define HG_LV2_URI "https://harrowgleam.org/lv2"
inline constexpr const char* kStereoUri = HG_LV2_URI "/stereo";
inline constexpr const char* kMonoUri = HG_LV2_URI "/mono";
