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
    : storage(std::move(s)), channelCount(channels), latency(latencySamples) {
  const size_t perChannel = static_cast<size_t>(latency) + kScratchSamples;
  for (int32_t c = 0; c < channelCount; ++c) {
    rings[c] = storage.get() + perChannel * static_cast<size_t>(c);
    scratchChannels[c] = rings[c] + latency;
  }
}

void TBypassDelay::Reset() {
  for (int32_t c = 0; c < channelCount; ++c) {
    for (int32_t i = 0; i < latency; ++i) {
      rings[c][i] = 0.0f;
    }
  }
  position = 0;
}

void TBypassDelay::Push(const float* const* inputs, int32_t n) { Exchange(inputs, nullptr, n); }

void TBypassDelay::Exchange(const float* const* inputs, float* const* outputs, int32_t n) {
  if (n <= 0) {
    return;
  }
  if (latency == 0) {
    for (int32_t c = 0; c < channelCount && outputs != nullptr; ++c) {
      for (int32_t i = 0; i < n; ++i) {
        outputs[c][i] = inputs[c][i];
      }
    }
    return;
  }
  int32_t pos = position;
  for (int32_t done = 0; done < n;) {
    // One contiguous stretch of the ring: from pos to its end or to the block's end.
    const int32_t span = latency - pos < n - done ? latency - pos : n - done;
    for (int32_t c = 0; c < channelCount; ++c) {
      float* ring = rings[c] + pos;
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
    if (pos == latency) {
      pos = 0;
    }
  }
  position = pos;
}
