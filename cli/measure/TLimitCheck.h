// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <vector>

// Finds where the limiter's two documented limits showed in a run, from the aligned input
// and output frames: a half-wave longer than the delay line (N samples) leaves partly
// unscaled, without the input gain and possibly above the ceiling; at rates of 8 to
// 15 Hz (N = 1) no half-wave fits at all. Half-waves are cut by the limiter's own rule: a
// crossing where the float product of a sample and the one before is at most 0 and the
// one before is not 0.
//   per channel   : previous input sample, start and length of the half-wave under way,
//                   and how many of its samples came out unscaled (output = input, not 0,
//                   while the nominal gain is not 1)
//   unscaled      : such samples of finished half-waves of N samples or more, in all
//   above         : finite output samples above the ceiling (every cause), in all
//   first / last  : frames of the first and last sample counted in either
class TLimitCheck {
 public:
  TLimitCheck(int channels, int delaySize, float inputGain, float ceiling);

  // Adds count aligned frames: in[c][i] went into the limiter, out[c][i] came out.
  void Add(const float* const* in, const float* const* out, int count);

  // Ends the half-waves still under way; call once after the last frame.
  void Finish();

  int64_t Unscaled() const { return unscaled_; }
  int64_t Above() const { return above_; }
  float LargestAbove() const { return largestAbove_; }
  int64_t First() const { return first_; }
  int64_t Last() const { return last_; }

 private:
  struct TChannel {
    float previous = 0.0f;
    int64_t start = 0;
    int64_t length = 0;
    int64_t unscaled = 0;
    int64_t firstUnscaled = -1;
    int64_t lastUnscaled = -1;
  };
  void EndHalfWave(TChannel& channel);
  void Mark(int64_t frame);

  std::vector<TChannel> channels_;
  int64_t delaySize_;
  bool nominalIsOne_;
  float ceiling_;
  int64_t frames_ = 0;
  int64_t unscaled_ = 0;
  int64_t above_ = 0;
  float largestAbove_ = 0.0f;
  int64_t first_ = -1;
  int64_t last_ = -1;
};
