// SPDX-License-Identifier: MIT
#include "ExactMath.h"

#include <bit>
#include <cstdint>
#include <limits>

namespace hg {

using namespace detail;

double ExactLog(double x) {
  if (x != x || x < 0.0) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  if (x == 0.0) {
    return -std::numeric_limits<double>::infinity();
  }
  if (x == std::numeric_limits<double>::infinity()) {
    return x;
  }
  int k = 0;
  if (x < kSmallestNormal) {  // subnormal: bring into the normal range first
    x *= kSubnormalScale;
    k = -54;
  }
  // x = m 2^k with sqrt(1/2) <= m < sqrt(2); log(m) = 2 atanh(s), s = (m - 1) / (m + 1).
  const uint64_t bits = std::bit_cast<uint64_t>(x);
  k += static_cast<int>((bits >> 52) & 0x7FF) - 1023;
  double m = std::bit_cast<double>((bits & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull);
  if (m > kSqrt2) {
    m *= 0.5;
    ++k;
  }
  // log(1 + f) = 2 atanh(s) = 2s + 2s^3/3 + 2s^5/5 + ... = f - s (f - R), with
  // R = 2s^2/3 + 2s^4/5 + ... + 2s^24/25 (|s| <= 0.172, so the next term, 2s^26/27, is
  // below 1e-20 and no longer shows); f is exact, so only the small correction carries
  // rounding.
  const double f = m - 1.0;
  const double s = f / (2.0 + f);
  const double s2 = s * s;
  double series = 2.0 / 25.0;
  for (int j = 23; j >= 3; j -= 2) {
    series = series * s2 + 2.0 / j;
  }
  const double R = s2 * series;
  const double logm = f - s * (f - R);
  const double kd = k;
  return kd * kLn2Hi + (kd * kLn2Lo + logm);
}

}  // namespace hg
