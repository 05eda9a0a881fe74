// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <memory>

// The input delayed by the limiter's latency, for a bypass that keeps the track in time:
// while the effect is bypassed its output is the input of `latency` samples earlier,
// ungained (silence while the delay fills after a start), and the limiter keeps running
// beside it into a scratch buffer, so that switching back joins its output seamlessly.
//   ring     : per channel the last `latency` input samples, oldest at `position`
//   position : where the next input sample goes, 0 .. latency - 1; 0 when latency is 0
//   scratch  : per channel kScratchSamples samples the limiter may write into while
//              bypassed
// The ring is walked in at most two contiguous spans per call.
class TBypassDelay {
 public:
  static constexpr int32_t kMaxChannels = 2;
  static constexpr int32_t kScratchSamples = 256;

  // Allocates the rings for channels channels (1 or 2) and a latency of latencySamples
  // (at least 0), all zero; null when memory runs out or an argument is out of range.
  // Never throws.
  static std::unique_ptr<TBypassDelay> Create(int32_t channels, int32_t latencySamples);

  // Zeroes the rings. Allocates nothing.
  void Reset();

  // Takes n input samples per channel into the rings (the effect is not bypassed).
  // Audio thread; allocates nothing.
  void Push(const float* const* inputs, int32_t n);

  // Writes to outputs[c] the n samples that leave the rings while inputs[c] enter them;
  // each input sample is read before its output slot is written, so the two may be the
  // same buffers. Audio thread; allocates nothing.
  void Exchange(const float* const* inputs, float* const* outputs, int32_t n);

  // The scratch buffers, kScratchSamples per channel.
  float* const* Scratch() { return scratchChannels_; }

 private:
  TBypassDelay(std::unique_ptr<float[]> storage, int32_t channels, int32_t latencySamples);

  std::unique_ptr<float[]> storage_;
  float* rings_[kMaxChannels] = {};
  float* scratchChannels_[kMaxChannels] = {};
  int32_t channelCount_;
  int32_t latency_;
  int32_t position_ = 0;
};
