// SPDX-License-Identifier: MIT
#pragma once

#include <vector>

// The --dc-block high-pass: a fourth-order Butterworth high-pass at 5 Hz (two biquad
// sections, bilinear transform with the corner pre-warped), in double precision, run on
// every channel before limiting. It removes DC entirely and attenuates 4 Hz by 8.4 dB,
// 2.5 Hz by 24 dB and 1 Hz by 56 dB, so that the half-waves fit the limiter's delay line;
// at 20 Hz it takes 0.0001 dB off and shifts the phase by 38 degrees, at 100 Hz by 7.5.
// Needs a rate of at least kLowestRate.
// State per channel and section: the two delays of the transposed direct form II.
class TDcBlocker {
 public:
  static constexpr double kCornerHz = 5.0;
  static constexpr int kLowestRate = 40;

  TDcBlocker(int channels, int sampleRate);

  // Filters count samples of each channel in place, continuing the stream.
  void Process(float* const* channels, int count);

 private:
  struct TSection {
    double b0, b1, b2, a1, a2;  // normalised by a0
  };
  TSection sections[2];
  std::vector<double> state;  // per channel: section 0 z1, z2, section 1 z1, z2
  int channelCount;
};
