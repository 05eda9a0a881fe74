// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

class TLimiterChannel;
struct TLimiterProgram;

// The two ways a channel's block of numSamples samples (numSamples >= 0) goes through
// its delay line; both give the same output and the same channel state, bit for bit.
// output may be input. Audio thread of the channel's instance; allocate nothing, lock
// nothing, throw nothing.
//
// ProcessChannelSamples is the limiter's definition, taken literally: for every sample
// the ring step, the crossing test, the half-wave's end, the peak and the output read.
// ProcessChannelBlock, what Process runs, takes the same steps in vector groups between
// zero crossings and falls back to the literal sample step where a group cannot go.
void ProcessChannelSamples(TLimiterChannel& ch, const TLimiterProgram& settings, const float* input,
                           float* output, int32_t numSamples);
void ProcessChannelBlock(TLimiterChannel& ch, const TLimiterProgram& settings, const float* input,
                         float* output, int32_t numSamples);
