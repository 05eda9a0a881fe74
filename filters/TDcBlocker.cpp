// SPDX-License-Identifier: MIT
#include "TDcBlocker.h"

#include <algorithm>
#include <cmath>

namespace {

// pi rounded to a double (what acos(-1) gives).
constexpr double kPi = 0x1.921fb54442d18p+1;  // 3.141592653589793
// Terms of the series: enough that the first one left out is below 2^-80 of the sum
// for |x| <= 1.25 (1.25^30 / 30! < 1e-29).
constexpr int kSeriesTerms = 14;

}  // namespace

void TDcBlocker::SineCosine(double x, double* sine, double* cosine) {
  // Nested from the smallest term: sin x = x (1 - x^2/(2*3) (1 - x^2/(4*5) (1 - ...))),
  // cos x = 1 - x^2/(1*2) (1 - x^2/(3*4) (1 - ...)).
  const double x2 = x * x;
  double s = 1.0;
  double c = 1.0;
  for (int k = kSeriesTerms; k >= 1; --k) {
    const double n = 2.0 * k;
    s = 1.0 - x2 / (n * (n + 1.0)) * s;
    c = 1.0 - x2 / ((n - 1.0) * n) * c;
  }
  *sine = x * s;
  *cosine = c;
}

TDcBlocker::TDcBlocker(int channels, int sampleRate)
    : state_(static_cast<size_t>(channels) * 4, 0.0), channelCount_(channels) {
  // The poles of a fourth-order Butterworth filter in two pairs, Q = 1 / (2 cos(theta))
  // for theta = pi/8 and 3 pi/8: 2 cos(pi/8) = sqrt(2 + sqrt 2), 2 cos(3 pi/8) =
  // sqrt(2 - sqrt 2).
  const double root2 = std::sqrt(2.0);
  const double q[2] = {1.0 / std::sqrt(2.0 + root2), 1.0 / std::sqrt(2.0 - root2)};
  const double w0 = 2.0 * kPi * kCornerHz / sampleRate;
  double sine = 0.0;
  double cosine = 1.0;
  SineCosine(w0, &sine, &cosine);
  for (int k = 0; k < 2; ++k) {
    const double alpha = sine / (2.0 * q[k]);
    const double a0 = 1.0 + alpha;
    sections_[k].b0 = (1.0 + cosine) / 2.0 / a0;
    sections_[k].b1 = -(1.0 + cosine) / a0;
    sections_[k].b2 = (1.0 + cosine) / 2.0 / a0;
    sections_[k].a1 = -2.0 * cosine / a0;
    sections_[k].a2 = (1.0 - alpha) / a0;
  }
}

std::unique_ptr<TDcBlocker> TDcBlocker::Create(int channels, int sampleRate) noexcept {
  try {
    return std::make_unique<TDcBlocker>(channels, sampleRate);
  } catch (...) {
    return nullptr;
  }
}

void TDcBlocker::Reset() { std::fill(state_.begin(), state_.end(), 0.0); }

void TDcBlocker::Process(const float* const* inputs, float* const* outputs, int count) {
  for (int c = 0; c < channelCount_; ++c) {
    double* z = state_.data() + static_cast<size_t>(c) * 4;
    const float* in = inputs[c];
    float* out = outputs[c];
    for (int i = 0; i < count; ++i) {
      double x = in[i];
      for (const TSection& s : sections_) {
        const double y = s.b0 * x + z[0];
        z[0] = s.b1 * x - s.a1 * y + z[1];
        z[1] = s.b2 * x - s.a2 * y;
        x = y;
        z += 2;
      }
      z -= 4;
      out[i] = static_cast<float>(x);
    }
  }
}
