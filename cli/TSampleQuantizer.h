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
// (the limiter's documented limits) are rounded as they are. No dither.
class TSampleQuantizer {
 public:
  // bits: 8 to 32; ceiling: the linear output ceiling, above 0.
  TSampleQuantizer(int bits, float ceiling);

  // Inline: it runs once per written sample.
  int32_t operator()(float sample) const {
    double code = std::nearbyint(static_cast<double>(sample) * scale);
    if (std::isnan(code)) {
      code = 0.0;
    }
    if (std::fabs(sample) <= ceiling) {
      code = std::clamp(code, lowestCode, highestCode);
    } else {
      code = std::clamp(code, -scale, scale - 1.0);
    }
    return static_cast<int32_t>(static_cast<int64_t>(code) * (int64_t{1} << shift));
  }

 private:
  double scale;         // codes per unit: 2^(bits - 1)
  float ceiling;
  double highestCode;   // largest positive code within the ceiling and full scale
  double lowestCode;    // most negative code within the ceiling and full scale
  int shift;            // 32 - bits
};
