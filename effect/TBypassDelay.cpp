// SPDX-License-Identifier: MIT
#include "TBypassDelay.h"

#include <new>

std::unique_ptr<TBypassDelay> TBypassDelay::Create(int32_t channels, int32_t latencySamples) {
  if (channels < 1 || channels > kMaxChannels || latencySamples < 0) {
    return nullptr;
  }
  const size_t perChannel = static_cast<size_t>(latencySamples) + kScratchSamples;
  std::unique_ptr<float[]> storage(
      new (std::nothrow) float[perChannel * static_cast<size_t>(channels)]());
  if (storage == nullptr) {
    return nullptr;
  }
  return std::unique_ptr<TBypassDelay>(
      new (std::nothrow) TBypassDelay(std::move(storage), channels, latencySamples));
}

TBypassDelay::TBypassDelay(std::unique_ptr<float[]> s, int32_t channels, int32_t latencySamples)
    : storage_(std::move(s)), channelCount_(channels), latency_(latencySamples) {
  const size_t perChannel = static_cast<size_t>(latency_) + kScratchSamples;
  for (int32_t c = 0; c < channelCount_; ++c) {
    rings_[c] = storage_.get() + perChannel * static_cast<size_t>(c);
    scratchChannels_[c] = rings_[c] + latency_;
  }
}

void TBypassDelay::Reset() {
  for (int32_t c = 0; c < channelCount_; ++c) {
    for (int32_t i = 0; i < latency_; ++i) {
      rings_[c][i] = 0.0f;
    }
  }
  position_ = 0;
}

void TBypassDelay::Push(const float* const* inputs, int32_t n) { Exchange(inputs, nullptr, n); }

void TBypassDelay::Exchange(const float* const* inputs, float* const* outputs, int32_t n) {
  if (n <= 0) {
    return;
  }
  if (latency_ == 0) {
    for (int32_t c = 0; c < channelCount_ && outputs != nullptr; ++c) {
      for (int32_t i = 0; i < n; ++i) {
        outputs[c][i] = inputs[c][i];
      }
    }
    return;
  }
  int32_t pos = position_;
  for (int32_t done = 0; done < n;) {
    // One contiguous stretch of the ring: from pos to its end or to the block's end.
    const int32_t span = latency_ - pos < n - done ? latency_ - pos : n - done;
    for (int32_t c = 0; c < channelCount_; ++c) {
      float* ring = rings_[c] + pos;
      const float* in = inputs[c] + done;
      if (outputs != nullptr) {
        float* out = outputs[c] + done;
        for (int32_t i = 0; i < span; ++i) {
          const float x = in[i];
          out[i] = ring[i];
          ring[i] = x;
        }
      } else {
        for (int32_t i = 0; i < span; ++i) {
          ring[i] = in[i];
        }
      }
    }
    done += span;
    pos += span;
    if (pos == latency_) {
      pos = 0;
    }
  }
  position_ = pos;
}
