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
    : slots(std::move(storage)),
      slotCount(count),
      latency(latencySamples),
      position(0),
      clearedTo(0) {}

void TMeterDelay::Reset() {
  for (int32_t k = 0; k < slotCount; ++k) {
    slots[k] = 1.0f;
  }
  position = 0;
  clearedTo = 0;
}

float TMeterDelay::Next(int32_t numSamples, float level) {
  const int64_t start = position;
  const int64_t end = position + numSamples;
  position = end;
  // The input positions this block outputs: [start - latency, end - latency).
  const int64_t readFrom = start - latency > 0 ? start - latency : 0;
  const int64_t readTo = end - latency > 0 ? end - latency : 0;
  float deepest = 1.0f;
  if (readTo > readFrom) {
    const int64_t first = readFrom / kSlotSamples;
    const int64_t last = (readTo - 1) / kSlotSamples;
    const int64_t count = last - first + 1 < slotCount ? last - first + 1 : slotCount;
    for (int64_t k = first; k < first + count; ++k) {
      const float v = slots[k % slotCount];
      if (v > deepest) {
        deepest = v;
      }
    }
    // The slots read to their end are free for the positions to come.
    const int64_t clearTo = readTo / kSlotSamples;
    const int64_t from = clearTo - clearedTo > slotCount ? clearTo - slotCount : clearedTo;
    for (int64_t k = from; k < clearTo; ++k) {
      slots[k % slotCount] = 1.0f;
    }
    if (clearTo > clearedTo) {
      clearedTo = clearTo;
    }
  }
  // This block's half-waves, at its last position (never a slot cleared above).
  float& slot = slots[((end - 1) / kSlotSamples) % slotCount];
  if (level > slot) {
    slot = level;
  }
  return deepest;
}
