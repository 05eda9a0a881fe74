// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <vector>

// The 5 Hz high-pass of the command-line tool's --dc-block and of the plug-ins' High-pass
// switch: a fourth-order Butterworth high-pass at 5 Hz (two biquad sections, bilinear
// transform with the corner pre-warped), in double precision, run on every channel before
// limiting. It removes DC entirely and attenuates 4 Hz by 8.4 dB, 2.5 Hz by 24 dB and
// 1 Hz by 56 dB, so that the half-waves fit the limiter's delay line; at 20 Hz it takes
// 0.0001 dB off and shifts the phase by 38 degrees, at 100 Hz by 7.5. Needs a rate of at
// least kLowestRate.
// The coefficients are worked out in plain arithmetic (series for the sine and cosine of
// the corner, square roots for the poles), so that they, and so the filtered audio, are the
// same bit for bit on every compiler, C library and target, in every front end.
// The constructor allocates the state; Process and Reset allocate nothing, lock nothing and
// call no library, so an audio thread may call them.
// State per channel and section: the two delays of the transposed direct form II.
class TDcBlocker {
 public:
  static constexpr double kCornerHz = 5.0;
  static constexpr int kLowestRate = 40;

  // sampleRate at least kLowestRate. Throws std::bad_alloc when memory runs out.
  TDcBlocker(int channels, int sampleRate);
  // The same without an exception: null when memory runs out.
  static std::unique_ptr<TDcBlocker> Create(int channels, int sampleRate) noexcept;

  // Filters count samples of each channel from inputs[c] into outputs[c] (each may be
  // the other), continuing the stream.
  void Process(const float* const* inputs, float* const* outputs, int count);
  // The same in place.
  void Process(float* const* channels, int count) { Process(channels, channels, count); }

  // Empties the state in place: the stream starts afresh, as after construction.
  void Reset();

  // The sine and cosine of x for |x| <= 1.25, by their series in plain arithmetic: within
  // about an ulp of the exact values (the filter's test holds them to the C library's).
  static void SineCosine(double x, double* sine, double* cosine);

 private:
  struct TSection {
    double b0, b1, b2, a1, a2;  // normalised by a0
  };
  TSection sections_[2];
  std::vector<double> state_;  // per channel: section 0 z1, z2, section 1 z1, z2
  int channelCount_;
};
