#include "TSampleQuantizer.h"

#include <algorithm>
#include <cmath>

TSampleQuantizer::TSampleQuantizer(int bits, float ceilingGain)
    : scale(std::ldexp(1.0, bits - 1)),
      ceiling(ceilingGain),
      highestCode(std::min(std::floor(static_cast<double>(ceilingGain) * scale), scale - 1.0)),
      lowestCode(-std::min(std::floor(static_cast<double>(ceilingGain) * scale), scale)),
      shift(32 - bits) {}

int32_t TSampleQuantizer::operator()(float sample) const {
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
