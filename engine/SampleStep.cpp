// SPDX-License-Identifier: MIT
#include "SampleStep.h"

#include "BlockProcess.h"

void ProcessChannelSamples(TLimiterChannel& ch, const TLimiterProgram& settings, const float* input,
                           float* output, int32_t numSamples) {
  TChannelState at = ch;
  const TRing ring = ch.Ring();
  for (int32_t i = 0; i < numSamples; ++i) {
    output[i] = hg::block::TakeSample<false>(ring, at, settings, input[i]);
  }
  at.markHorizon.Open(ring.size);
  static_cast<TChannelState&>(ch) = at;
}
