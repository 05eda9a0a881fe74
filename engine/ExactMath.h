#pragma once

#include <bit>
#include <cstdint>
#include <limits>

// Natural logarithm and exponential in double precision, written out in plain IEEE
// arithmetic so that the release curve is the same bit for bit on every compiler,
// C library and target, and so that the audio path calls into no library.
// Both are accurate to about one unit in the last place of a double.
namespace hg {

double ExactLog(double x);

namespace exact_detail {

inline constexpr double kLn2Hi = 6.93147180369123816490e-01;  // ln 2, upper bits (exact times n)
inline constexpr double kLn2Lo = 1.90821492927058770002e-10;  // ln 2 - kLn2Hi
inline constexpr double kInvLn2 = 1.44269504088896338700e+00;

// 2^k for k in the normal exponent range -1022..1023.
inline double PowerOfTwo(int k) {
  return std::bit_cast<double>(static_cast<uint64_t>(k + 1023) << 52);
}

}  // namespace exact_detail

// Inline: the release step of every half-wave calls it.
inline double ExactExp(double x) {
  using namespace exact_detail;
  if (x != x) {
    return x;
  }
  if (x > 709.782712893384) {
    return std::numeric_limits<double>::infinity();
  }
  if (x < -745.1332191019412) {
    return 0.0;
  }
  // x = n ln2 + r with |r| <= ln2 / 2, exp(x) = 2^n exp(r), and
  //   exp(r) = 1 + (r + r^2 q(r)),  q(r) = 1/2! + r/3! + ... + r^11/13!,
  // q taken in Estrin's form (pairs, then pairs of pairs) so that its steps do not wait
  // on one another; the leading 1 + r is added last, where it rounds only once.
  const double t = x * kInvLn2;
  const int n = static_cast<int>(t < 0.0 ? t - 0.5 : t + 0.5);
  const double nd = n;
  const double r = (x - nd * kLn2Hi) - nd * kLn2Lo;
  const double r2 = r * r;
  const double r4 = r2 * r2;
  const double r8 = r4 * r4;
  const double q01 = 1.0 / 2.0 + r * (1.0 / 6.0);
  const double q23 = 1.0 / 24.0 + r * (1.0 / 120.0);
  const double q45 = 1.0 / 720.0 + r * (1.0 / 5040.0);
  const double q67 = 1.0 / 40320.0 + r * (1.0 / 362880.0);
  const double q89 = 1.0 / 3628800.0 + r * (1.0 / 39916800.0);
  const double qab = 1.0 / 479001600.0 + r * (1.0 / 6227020800.0);
  const double q03 = q01 + r2 * q23;
  const double q47 = q45 + r2 * q67;
  const double q8b = q89 + r2 * qab;
  const double q = (q03 + r4 * q47) + r8 * q8b;
  const double sum = 1.0 + (r + r2 * q);
  if (n > 1023) {
    return sum * PowerOfTwo(1023) * PowerOfTwo(n - 1023);
  }
  if (n < -1022) {
    return sum * PowerOfTwo(-1022) * PowerOfTwo(n + 1022);
  }
  return sum * PowerOfTwo(n);
}

}  // namespace hg
