// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

// Turns limited float samples into the integer codes of an output sample type, as
// libsndfile's integer calls carry them (left-justified in 32 bits). Rounds to the
// nearest code, clips at full scale (never wraps), and keeps every sample the limiter
// held within the ceiling within the ceiling's code: where rounding to the nearest code
// would cross it, the code toward zero is taken. Samples above the ceiling already
// (the limiter's documented limits) are rounded as they are. Dithered adds a dither
// value (in codes) before the rounding, under the same bounds.
// Triangular (TPDF) dither: the sum of two independent uniform values, -1 to +1 codes,
// from a fixed-seed generator (xorshift64*), so that the same input and settings give
// the same bytes. One per stream, its values taken in the order the samples are written.
class TTpdfDither {
 public:
  double Next() { return Uniform() - Uniform(); }

 private:
  double Uniform() {  // [0, 1)
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return static_cast<double>((state_ * 0x2545F4914F6CDD1DULL) >> 11) * 0x1.0p-53;
  }

  uint64_t state_ = 0x9E3779B97F4A7C15ULL;
};

class TSampleQuantizer {
 public:
  // bits: 8 to 32; ceiling: the linear output ceiling, above 0.
  TSampleQuantizer(int bits, float ceiling);

  // Inline: it runs once per written sample.
  int32_t operator()(float sample) const { return Dithered(sample, 0.0); }

  // The code for sample with dither codes added before rounding.
  int32_t Dithered(float sample, double dither) const {
    double code = std::nearbyint(static_cast<double>(sample) * scale_ + dither);
    if (std::isnan(code)) {
      code = 0.0;
    }
    if (std::fabs(sample) <= ceiling_) {
      code = std::clamp(code, lowestCode_, highestCode_);
    } else {
      code = std::clamp(code, -scale_, scale_ - 1.0);
    }
    return static_cast<int32_t>(static_cast<int64_t>(code) * (int64_t{1} << shift_));
  }

 private:
  double scale_;  // codes per unit: 2^(bits - 1)
  float ceiling_;
  double highestCode_;  // largest positive code within the ceiling and full scale
  double lowestCode_;   // most negative code within the ceiling and full scale
  int shift_;           // 32 - bits
};
