// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

class TLimiterChannel;
struct TLimiterProgram;
namespace hg::block {
class TEndedHalfWaves;
}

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

// ProcessChannelBlock for the two channels of a pair over the same numSamples: the same
// outputs and channel states, bit for bit, as the one after the other. Their stretches go
// in turn and their ended half-waves are settled together, so that the processor works
// on the two envelopes' chains at once; the block goes one channel after the other where
// a channel's outputs share samples with the other's buffers or the loop is built
// without the pair's lists. Returns whether the pair ended half-waves densely in this
// block (one in four samples or more, as white noise does), where taking it together
// pays.
bool ProcessChannelPairBlock(TLimiterChannel& a, TLimiterChannel& b,
                             const TLimiterProgram& settings, const float* inputA, float* outputA,
                             const float* inputB, float* outputB, int32_t numSamples);

// A pair's list of ended half-waves for a channel (TLimiterChannel::pairList): a new one
// (throws std::bad_alloc), or null where the loop is built without it; and its release
// (null allowed).
hg::block::TEndedHalfWaves* NewPairList();
void DeletePairList(hg::block::TEndedHalfWaves* list);
