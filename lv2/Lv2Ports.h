// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

// The ports of the two plug-ins, as harrowgleam.ttl declares them: the five control ports
// come first, with the same indices in both, then the audio inputs, then the outputs.
inline constexpr uint32_t kPortInputGain = 0;     // control in, dB
inline constexpr uint32_t kPortOutCeiling = 1;    // control in, dBFS
inline constexpr uint32_t kPortSoftness = 2;      // control in, integer step
inline constexpr uint32_t kPortLatency = 3;       // control out, samples
inline constexpr uint32_t kPortGainReduction = 4; // control out, dB, never above 0
inline constexpr uint32_t kPortFirstAudio = 5;    // inputs, then as many outputs

// The lowest value the gain-reduction meter shows; deeper reductions show as this.
inline constexpr float kGainReductionFloorDb = -60.0f;

#define HG_LV2_URI "https://harrowgleam.org/lv2"
inline constexpr const char* kStereoUri = HG_LV2_URI "/stereo";
inline constexpr const char* kMonoUri = HG_LV2_URI "/mono";
