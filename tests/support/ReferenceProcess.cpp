#include "ReferenceProcess.h"

#include <cmath>

namespace hgref {

namespace {

// One channel's block, sample by sample: ring step, zero-crossing test, half-wave end,
// peak, output. This plain loop is the definition of the limiter's output. The end of
// an ordinary half-wave is the engine's FinishHalfWave; a silenced one is written here.
void ProcessChannelSamples(TLimiterChannel& ch, const TLimiterProgram& settings,
                           const float* input, float* output, int32_t numSamples) {
  for (int32_t i = 0; i < numSamples; ++i) {
    const float x = input[i];
    *ch.writePos = x;
    const float p = *ch.prevPos;
    ch.prevPos = ch.writePos;
    if (++ch.writePos == ch.ringEnd) {
      ch.writePos = ch.ringBegin;
    }
    if (p * x <= 0.0f && p != 0.0f) {
      if (ch.halfWaveStart != nullptr) {
        // A half-wave whose peak or level is infinite: +0.0 into every cell its gain
        // pass would reach, the gain state left as it was. Written out here rather than
        // taken from the engine, so that the engine's form of the rule is tested too.
        const float peak = ch.halfWavePeak;
        const float level = settings.inputGain * peak;
        if (std::isinf(peak) || std::isinf(level)) {
          ch.gainPos = ch.halfWaveStart;
          ch.gainEnd = ch.prevPos;
          do {
            *ch.gainPos = 0.0f;
            if (++ch.gainPos == ch.ringEnd) {
              ch.gainPos = ch.ringBegin;
            }
          } while (ch.gainPos != ch.gainEnd);
        } else {
          ch.FinishHalfWave(settings, ch.prevPos);
        }
      }
      ch.halfWaveStart = ch.prevPos;
      ch.halfWavePeak = 0.0f;
    }
    const float magnitude = x < 0.0f ? -x : x;
    if (magnitude > ch.halfWavePeak) {
      ch.halfWavePeak = magnitude;
    }
    const float oldest = *ch.writePos;
    output[i] = (oldest == EmptyMark) ? 0.0f : oldest;
  }
}

}  // namespace

int32_t ReferenceProcess(TLimiter& limiter, const float* const* inputs, float* const* outputs,
                         int32_t numSamples) {
  if (numSamples <= 0 || limiter.channels == nullptr) {
    return 0;
  }
  if (!limiter.primed) {
    limiter.primed = true;
    for (int32_t c = 0; c < limiter.numChannels; ++c) {
      const float first = inputs[c][0];
      limiter.channels[c]->prevSeed = (first != 0.0f) ? -first : 1.0f;
    }
  }
  if (limiter.numChannels < 1) {
    return 0;
  }
  for (int32_t c = 0; c < limiter.numChannels; ++c) {
    ProcessChannelSamples(*limiter.channels[c], limiter, inputs[c], outputs[c], numSamples);
  }
  return numSamples;
}

}  // namespace hgref
