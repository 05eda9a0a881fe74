// SPDX-License-Identifier: MIT
#include "TDcBlocker.h"

#include <cmath>

TDcBlocker::TDcBlocker(int channels, int sampleRate)
    : state(static_cast<size_t>(channels) * 4, 0.0), channelCount(channels) {
  // The poles of a fourth-order Butterworth filter in two pairs, Q = 1 / (2 cos(theta)).
  const double pi = std::acos(-1.0);
  // The corner as an angle per sample; at the lowest rate, 40 Hz, it is pi/4.
  const double w0 = 2.0 * pi * kCornerHz / sampleRate;
  const double cosine = std::cos(w0);
  for (int k = 0; k < 2; ++k) {
    // Gives Q of about 0.541 for k = 0 and 1.307 for k = 1.
    const double q = 1.0 / (2.0 * std::cos(pi * (2 * k + 1) / 8.0));
    const double alpha = std::sin(w0) / (2.0 * q);
    const double a0 = 1.0 + alpha;
    sections[k].b0 = (1.0 + cosine) / 2.0 / a0;
    // b0, b1 and b2 add up to zero, which is what removes DC.
    sections[k].b1 = -(1.0 + cosine) / a0;
    sections[k].b2 = (1.0 + cosine) / 2.0 / a0;
    sections[k].a1 = -2.0 * cosine / a0;
    sections[k].a2 = (1.0 - alpha) / a0;
  }
}

void TDcBlocker::Process(float* const* channels, int count) {
  for (int c = 0; c < channelCount; ++c) {
    // Four delays per channel, kept between calls, so block boundaries leave no trace.
    double* z = state.data() + static_cast<size_t>(c) * 4;
    float* samples = channels[c];
    for (int i = 0; i < count; ++i) {
      double x = samples[i];
      for (const TSection& s : sections) {
        const double y = s.b0 * x + z[0];
        // Must precede the next line, as it needs z[1] from the previous sample.
        z[0] = s.b1 * x - s.a1 * y + z[1];
        z[1] = s.b2 * x - s.a2 * y;
        x = y;
        z += 2;
      }
      z -= 4;
      samples[i] = static_cast<float>(x);
    }
  }
}
