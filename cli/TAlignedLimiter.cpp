// SPDX-License-Identifier: MIT
#include "TAlignedLimiter.h"

#include <algorithm>

void TAlignedLimiter::TReleaser::operator()(HG_Instance* limiter) const {
  HG_OnStop(limiter, 0, nullptr, 0, nullptr);
  HG_Release(limiter);
}

bool TAlignedLimiter::Start(int sampleRate, int channelCount, float inputGain, float ceiling,
                            int softness, int maxBlock, bool truePeak) {
  if (truePeak) {
    instance.reset();
    engine = std::make_unique<TLimiter>();
    engine->inputGain = inputGain;
    engine->outCeiling = ceiling;
    engine->softness = SoftnessTable[std::clamp(softness, -5, 5) + 5];
    engine->truePeak = true;
    if (!engine->OnStart(sampleRate, channelCount)) {
      engine.reset();
      return false;
    }
  } else {
    engine.reset();
    instance.reset(HG_Create());
    if (!instance) {
      return false;
    }
    HG_SetParameters(instance.get(), inputGain, ceiling, softness);
    if (!HG_OnStart(instance.get(), sampleRate, channelCount)) {
      instance.reset();
      return false;
    }
  }
  channels = channelCount;
  latency = TLimiter::GetSizeDelayLine(sampleRate) - 1;
  consumed = 0;
  // Room for a block, or for the drained tail, whichever is longer.
  output.assign(static_cast<size_t>(channels),
                std::vector<float>(static_cast<size_t>(std::max(maxBlock, std::max(latency, 1)))));
  outPointers.resize(static_cast<size_t>(channels));
  aligned.resize(static_cast<size_t>(channels));
  for (int c = 0; c < channels; ++c) {
    outPointers[c] = output[c].data();
  }
  return true;
}

TAlignedBlock TAlignedLimiter::Process(const float* const* in, int count) {
  if (engine) {
    engine->Process(in, outPointers.data(), count);
  } else {
    HG_Process(instance.get(), in, outPointers.data(), count);
  }
  const int skip = static_cast<int>(std::clamp<int64_t>(latency - consumed, 0, count));
  consumed += count;
  for (int c = 0; c < channels; ++c) {
    aligned[c] = outPointers[c] + skip;
  }
  return {aligned.data(), count - skip};
}

TAlignedBlock TAlignedLimiter::Drain() {
  int32_t drained = 0;
  if (engine) {
    engine->OnStop(true, outPointers.data(), 0, &drained);
    engine.reset();
  } else {
    HG_OnStop(instance.get(), 1, outPointers.data(), 0, &drained);
    HG_Release(instance.release());
  }
  return {outPointers.data(), drained};
}
