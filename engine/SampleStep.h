// SPDX-License-Identifier: MIT
// The literal sample step: one input through the ring, the crossing test, the end of the
// half-wave under way, the run of silence, the peak and the output, as the limiter is
// defined. ProcessChannelSamples is this step over a block; the block-wise loop takes it
// wherever its vector steps cannot go.
#pragma once

#include "LaneSteps.h"
#include "TLimiterChannel.h"
#include "TLimiterProgram.h"

namespace hg::block {

// One sample x into state `at` of the channel whose ring is `ring`; returns the output.
// kHorizon: also keeps at.markHorizon, for the block-wise loop (the sample loop leaves it
// open for the whole ring, which tests every output).
template <bool kHorizon>
float TakeSample(TRing ring, TChannelState& at, const TLimiterProgram& settings, float x) {
  float* const cell = at.writePos;
  *cell = x;
  float p = *at.prevPos;
  at.prevPos = cell;
  at.writePos = ring.Next(cell);
  if (kHorizon) {
    at.markHorizon.Step(x, ring.size);
  }
  const bool zero = IsZero(x);
  if (!zero && at.silentRun != 0) [[unlikely]] {
    if (at.silentRun == ring.size) {
      p = -x;  // the first input after a full ring of silence, primed as after OnStart
    }
    at.silentRun = 0;
  }
  if (IsCrossing(p, x)) {
    if (at.halfWaveStart != nullptr) {
      const THalfWaveGain g = ring.FinishHalfWave(at, settings, cell);
      if (kHorizon && !g.silence) {
        at.markHorizon.Pass(g.factor, ring.size);
      }
    }
    at.halfWaveStart = cell;
    at.halfWavePeak = 0.0f;
  }
  if (zero && at.silentRun < ring.size && ++at.silentRun == ring.size) [[unlikely]] {
    at.StartAfresh();
  }
  const float magnitude = Magnitude(x);
  if (magnitude > at.halfWavePeak) {
    at.halfWavePeak = magnitude;
  }
  return Held(*at.writePos);
}

}  // namespace hg::block
