#pragma once

#include <cstdint>

class TLimiterChannel;
struct TLimiterProgram;

// Limits one channel's block of numSamples samples (numSamples >= 0) in vector steps
// between zero crossings: the same output and the same channel state, bit for bit, as
// taking the samples one by one through the ring step, the crossing test, the
// half-wave's end, the peak and the output read. output may be input. Audio thread of
// the channel's instance; allocates nothing, locks nothing, throws nothing.
void ProcessChannelBlock(TLimiterChannel& ch, const TLimiterProgram& settings,
                         const float* input, float* output, int32_t numSamples);
