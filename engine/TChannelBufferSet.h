// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

// Per-channel scratch buffers that one drain owns for its duration. Allocation is all
// or nothing and never throws; the destructor releases whatever is left.
struct TChannelBufferSet {
  float** buffers = nullptr;
  int32_t channelCount = 0;
  int32_t sampleCount = 0;

  TChannelBufferSet() = default;
  ~TChannelBufferSet() { Release(); }
  TChannelBufferSet(const TChannelBufferSet&) = delete;
  TChannelBufferSet& operator=(const TChannelBufferSet&) = delete;

  // channelCount buffers of sampleCount floats with undefined contents; false (and
  // nothing held) when any allocation fails or a count is negative.
  bool Allocate(int32_t channels, int32_t samples);
  // Sets every sample of every buffer to 0.0.
  void Clear();
  // Frees every buffer and the pointer array; an empty set stays empty.
  void Release();
};
