// SPDX-License-Identifier: MIT
#include "TMeterDelay.h"

#include <new>
#include <utility>

std::unique_ptr<TMeterDelay> TMeterDelay::Create(int32_t latencySamples) {
  if (latencySamples < 0) {
    return nullptr;
  }
  // The slots from the oldest not yet output to the newest written, and two spare.
  const int32_t count = latencySamples / kSlotSamples + 4;
  std::unique_ptr<float[]> storage(new (std::nothrow) float[static_cast<uint32_t>(count)]);
  if (storage == nullptr) {
    return nullptr;
  }
  std::unique_ptr<TMeterDelay> delay(new (std::nothrow)
                                         TMeterDelay(std::move(storage), count, latencySamples));
  if (delay != nullptr) {
    delay->Reset();
  }
  return delay;
}

TMeterDelay::TMeterDelay(std::unique_ptr<float[]> storage, int32_t count, int32_t latencySamples)
    : slots_(std::move(storage)),
      slotCount_(count),
      latency_(latencySamples),
      position_(0),
      clearedTo_(0) {}

void TMeterDelay::Reset() {
  for (int32_t k = 0; k < slotCount_; ++k) {
    slots_[k] = 1.0f;
  }
  position_ = 0;
  clearedTo_ = 0;
}

float TMeterDelay::Next(int32_t numSamples, float level) {
  const int64_t start = position_;
  const int64_t end = position_ + numSamples;
  position_ = end;
  // The input positions this block outputs: [start - latency, end - latency).
  const int64_t readFrom = start - latency_ > 0 ? start - latency_ : 0;
  const int64_t readTo = end - latency_ > 0 ? end - latency_ : 0;
  float deepest = 1.0f;
  if (readTo > readFrom) {
    const int64_t first = readFrom / kSlotSamples;
    const int64_t last = (readTo - 1) / kSlotSamples;
    const int64_t count = last - first + 1 < slotCount_ ? last - first + 1 : slotCount_;
    for (int64_t k = first; k < first + count; ++k) {
      const float v = slots_[k % slotCount_];
      if (v > deepest) {
        deepest = v;
      }
    }
    // The slots read to their end are free for the positions to come.
    const int64_t clearTo = readTo / kSlotSamples;
    const int64_t from = clearTo - clearedTo_ > slotCount_ ? clearTo - slotCount_ : clearedTo_;
    for (int64_t k = from; k < clearTo; ++k) {
      slots_[k % slotCount_] = 1.0f;
    }
    if (clearTo > clearedTo_) {
      clearedTo_ = clearTo;
    }
  }
  // This block's half-waves, at its last position (never a slot cleared above).
  float& slot = slots_[((end - 1) / kSlotSamples) % slotCount_];
  if (level > slot) {
    slot = level;
  }
  return deepest;
}
