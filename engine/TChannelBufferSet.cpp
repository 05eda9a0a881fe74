// SPDX-License-Identifier: MIT
#include "TChannelBufferSet.h"

#include <new>

bool TChannelBufferSet::Allocate(int32_t channels, int32_t samples) {
  Release();
  if (channels < 0 || (samples < 0 && channels > 0)) {
    return false;
  }
  buffers = new (std::nothrow) float*[static_cast<uint32_t>(channels)];
  if (buffers == nullptr) {
    return false;
  }
  channelCount = channels;
  sampleCount = samples;
  for (int32_t c = 0; c < channels; ++c) {
    buffers[c] = nullptr;
  }
  if (samples == 0) {
    return true;
  }
  for (int32_t c = 0; c < channels; ++c) {
    buffers[c] = new (std::nothrow) float[static_cast<uint32_t>(samples)];
    if (buffers[c] == nullptr) {
      Release();
      return false;
    }
  }
  return true;
}

void TChannelBufferSet::Clear() {
  if (buffers == nullptr || sampleCount <= 0) {
    return;
  }
  for (int32_t c = 0; c < channelCount; ++c) {
    if (buffers[c] != nullptr) {
      for (int32_t i = 0; i < sampleCount; ++i) {
        buffers[c][i] = 0.0f;
      }
    }
  }
}

void TChannelBufferSet::Release() {
  if (buffers == nullptr) {
    return;
  }
  for (int32_t c = 0; c < channelCount; ++c) {
    delete[] buffers[c];
  }
  delete[] buffers;
  buffers = nullptr;
  channelCount = 0;
  sampleCount = 0;
}
