// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <memory>

// Delays the gain-reduction meter by the limiter's latency, so that it shows a half-wave's
// reduction when that half-wave comes out rather than when it enters. The levels of the
// half-waves finished during a block (TLimiter::TakeDeepestLevel) are kept in slots of
// kSlotSamples input positions, at the block's last position; a block's output reads the
// slots of the positions it outputs, latency samples earlier.
//   slots      : slotCount levels, 1.0 for none; slot k % slotCount holds the positions
//                k x kSlotSamples up to (k + 1) x kSlotSamples - 1
//   latency    : samples the output lags the input
//   position   : input samples taken since the last Reset
//   clearedTo  : every slot below this one has been read to its end and cleared
// The meter is then exact to within one slot, and to within the block's length for the
// half-waves finished during a block (all are placed at its end).
class TMeterDelay {
 public:
  static constexpr int32_t kSlotSamples = 64;

  // Allocates the slots for a latency of latencySamples (at least 0); null when memory
  // runs out. Never throws.
  static std::unique_ptr<TMeterDelay> Create(int32_t latencySamples);

  // Forgets every level; position 0. Allocates nothing.
  void Reset();

  // Takes a block of numSamples (at least 1) input samples in which half-waves up to
  // `level` finished, and returns the deepest level among those whose block ended at an
  // output position of this block: 1.0 when none. Audio thread; allocates nothing.
  float Next(int32_t numSamples, float level);

 private:
  TMeterDelay(std::unique_ptr<float[]> storage, int32_t count, int32_t latencySamples);

  std::unique_ptr<float[]> slots_;
  int32_t slotCount_;
  int32_t latency_;
  int64_t position_;
  int64_t clearedTo_;
};
