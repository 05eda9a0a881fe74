// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "TLimiter.h"
#include "harrowgleam.h"

// The aligned output of one call: frames[c][0, count) of each channel, in the limiter's
// own buffer, valid until the next call.
struct TAlignedBlock {
  float* const* frames = nullptr;
  int count = 0;
};

// One limiter instance of the shared library (or, in the true-peak mode, which the C
// interface does not reach, the engine linked in) with the alignment of its output to its
// input, written once for every whole-file pass (the file stream and each try of the
// loudness search), so that the search measures exactly the file that is written.
//   latency  : the limiter's lag in frames; the first 'latency' output frames come before
//              any input frame and are dropped, and Drain gives as many back at the end,
//              so that aligned output frame i belongs to input frame i
//   consumed : input frames processed so far
// Lifecycle: Start (allocates), Process block by block, Drain once (stops the instance).
// One thread; failures are results.
class TAlignedLimiter {
 public:
  // Creates and starts the instance for blocks of at most maxBlock frames; truePeak holds
  // the ceiling between samples as well (TLimiter::truePeak). False (with nothing
  // running) when the library cannot: out of memory, a rate or channel count it does not
  // serve.
  bool Start(int sampleRate, int channels, float inputGain, float ceiling, int softness,
             int maxBlock, bool truePeak = false);

  int Latency() const { return latency_; }

  // Limits count frames (in[c][i], count at most maxBlock) and gives the aligned part.
  TAlignedBlock Process(const float* const* in, int count);

  // Stops the instance and gives the held frames: the aligned output's last 'latency'.
  TAlignedBlock Drain();

 private:
  struct TReleaser {
    void operator()(HG_Instance* instance) const;
  };

  std::unique_ptr<HG_Instance, TReleaser> instance_;
  std::unique_ptr<TLimiter> engine_;  // the true-peak mode's, instead of instance
  int channels_ = 0;
  int latency_ = 0;
  int64_t consumed_ = 0;
  std::vector<std::vector<float>> output_;
  std::vector<float*> outPointers_;
  std::vector<float*> aligned_;
};
