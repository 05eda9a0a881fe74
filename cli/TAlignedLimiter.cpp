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
    instance_.reset();
    engine_ = std::make_unique<TLimiter>();
    engine_->inputGain = inputGain;
    engine_->outCeiling = ceiling;
    engine_->softness = SoftnessTable[std::clamp(softness, -5, 5) + 5];
    engine_->truePeak = true;
    if (!engine_->OnStart(sampleRate, channelCount)) {
      engine_.reset();
      return false;
    }
  } else {
    engine_.reset();
    instance_.reset(HG_Create());
    if (!instance_) {
      return false;
    }
    HG_SetParameters(instance_.get(), inputGain, ceiling, softness);
    if (!HG_OnStart(instance_.get(), sampleRate, channelCount)) {
      instance_.reset();
      return false;
    }
  }
  channels_ = channelCount;
  latency_ = TLimiter::GetSizeDelayLine(sampleRate) - 1;
  consumed_ = 0;
  // Room for a block, or for the drained tail, whichever is longer.
  output_.assign(
      static_cast<size_t>(channels_),
      std::vector<float>(static_cast<size_t>(std::max(maxBlock, std::max(latency_, 1)))));
  outPointers_.resize(static_cast<size_t>(channels_));
  aligned_.resize(static_cast<size_t>(channels_));
  for (int c = 0; c < channels_; ++c) {
    outPointers_[c] = output_[c].data();
  }
  return true;
}

TAlignedBlock TAlignedLimiter::Process(const float* const* in, int count) {
  if (engine_) {
    engine_->Process(in, outPointers_.data(), count);
  } else {
    HG_Process(instance_.get(), in, outPointers_.data(), count);
  }
  const int skip = static_cast<int>(std::clamp<int64_t>(latency_ - consumed_, 0, count));
  consumed_ += count;
  for (int c = 0; c < channels_; ++c) {
    aligned_[c] = outPointers_[c] + skip;
  }
  return {aligned_.data(), count - skip};
}

TAlignedBlock TAlignedLimiter::Drain() {
  int32_t drained = 0;
  if (engine_) {
    engine_->OnStop(true, outPointers_.data(), 0, &drained);
    engine_.reset();
  } else {
    HG_OnStop(instance_.get(), 1, outPointers_.data(), 0, &drained);
    HG_Release(instance_.release());
  }
  return {outPointers_.data(), drained};
}
