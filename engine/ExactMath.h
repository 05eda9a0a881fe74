// SPDX-License-Identifier: MIT
#pragma once

#include <bit>
#include <cstdint>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Natural logarithm and exponential in double precision, written out in plain IEEE
// arithmetic so that the release curve is the same bit for bit on every compiler,
// C library and target, and so that the audio path calls into no library.
// Both are accurate to about one unit in the last place of a double.
//
// Every constant below is given with its formula. tests/engine/ExactMathTest.cpp works
// ln 2, 1 / ln 2, the two limits of exp and every row of kExp2Fraction out anew from
// their formulas in double-double arithmetic and compares them, and pins the exact
// result bits of both functions for a table of inputs.
namespace hg {

double ExactLog(double x);

namespace exact_detail {

// ln 2 split in two so that k ln 2 can be formed exactly: kLn2Hi is ln 2 truncated to
// 32 significant bits (the low 21 bits of its mantissa are zero), so k * kLn2Hi is exact
// for |k| < 2^21, and kLn2Lo is ln 2 - kLn2Hi rounded to a double.
inline constexpr double kLn2Hi = 0x1.62e42feep-1;        // 6.93147180369123816490e-01
inline constexpr double kLn2Lo = 0x1.a39ef35793c76p-33;  // 1.90821492927058770002e-10
// 1 / ln 2, rounded to a double.
inline constexpr double kInvLn2 = 0x1.71547652b82fep+0;  // 1.44269504088896338700e+00

// exp(x) overflows above ln(DBL_MAX) = 1024 ln 2 + ln(1 - 2^-53), rounded to a double,
// and rounds to zero below ln(2^-1075) = -1075 ln 2 (half the smallest subnormal),
// rounded to a double.
inline constexpr double kExpOverflow = 0x1.62e42fefa39efp+9;    // 709.782712893384
inline constexpr double kExpUnderflow = -0x1.74910d52d3052p+9;  // -745.1332191019412

// 1.5 * 2^52: a double of magnitude below 2^51 added to it is rounded to an integer
// (to nearest, ties to even), which the low bits of the sum's mantissa then hold.
inline constexpr double kRoundingShift = 0x1.8p52;  // 6755399441055744

// The smallest normal double, 2^-1022 (DBL_MIN), and the factor 2^54 that brings every
// subnormal into the normal range.
inline constexpr double kSmallestNormal = 0x1p-1022;  // 2.2250738585072014e-308
inline constexpr double kSubnormalScale = 0x1p54;     // 18014398509481984

// The square root of 2 rounded to a double: log's reduction keeps the mantissa m within
// sqrt(1/2) <= m < sqrt(2).
inline constexpr double kSqrt2 = 0x1.6a09e667f3bcdp+0;  // 1.4142135623730951

// 2^k for k in the normal exponent range -1022..1023.
inline double PowerOfTwo(int k) {
  return std::bit_cast<double>(static_cast<uint64_t>(k + 1023) << 52);
}

}  // namespace exact_detail

// 2^(j/32) for j = 0..31, for exp's reduction: the double nearest to it, and the rest
// 2^(j/32) minus that double, rounded to a double (the test above checks every row).
inline constexpr double kExp2Fraction[32][2] = {
    {0x1.0000000000000p+0, 0x0.0p+0},
    {0x1.059b0d3158574p+0, 0x1.d73e2a475b465p-55},
    {0x1.0b5586cf9890fp+0, 0x1.8a62e4adc610bp-54},
    {0x1.11301d0125b51p+0, -0x1.6c51039449b3ap-54},
    {0x1.172b83c7d517bp+0, -0x1.19041b9d78a76p-55},
    {0x1.1d4873168b9aap+0, 0x1.e016e00a2643cp-54},
    {0x1.2387a6e756238p+0, 0x1.9b07eb6c70573p-54},
    {0x1.29e9df51fdee1p+0, 0x1.612e8afad1255p-55},
    {0x1.306fe0a31b715p+0, 0x1.6f46ad23182e4p-55},
    {0x1.371a7373aa9cbp+0, -0x1.63aeabf42eae2p-54},
    {0x1.3dea64c123422p+0, 0x1.ada0911f09ebcp-55},
    {0x1.44e086061892dp+0, 0x1.89b7a04ef80d0p-59},
    {0x1.4bfdad5362a27p+0, 0x1.d4397afec42e2p-56},
    {0x1.5342b569d4f82p+0, -0x1.07abe1db13cadp-55},
    {0x1.5ab07dd485429p+0, 0x1.6324c054647adp-54},
    {0x1.6247eb03a5585p+0, -0x1.383c17e40b497p-54},
    {0x1.6a09e667f3bcdp+0, -0x1.bdd3413b26456p-54},
    {0x1.71f75e8ec5f74p+0, -0x1.16e4786887a99p-55},
    {0x1.7a11473eb0187p+0, -0x1.41577ee04992fp-55},
    {0x1.82589994cce13p+0, -0x1.d4c1dd41532d8p-54},
    {0x1.8ace5422aa0dbp+0, 0x1.6e9f156864b27p-54},
    {0x1.93737b0cdc5e5p+0, -0x1.75fc781b57ebcp-57},
    {0x1.9c49182a3f090p+0, 0x1.c7c46b071f2bep-56},
    {0x1.a5503b23e255dp+0, -0x1.d2f6edb8d41e1p-54},
    {0x1.ae89f995ad3adp+0, 0x1.7a1cd345dcc81p-54},
    {0x1.b7f76f2fb5e47p+0, -0x1.5584f7e54ac3bp-56},
    {0x1.c199bdd85529cp+0, 0x1.11065895048ddp-55},
    {0x1.cb720dcef9069p+0, 0x1.503cbd1e949dbp-56},
    {0x1.d5818dcfba487p+0, 0x1.2ed02d75b3707p-55},
    {0x1.dfc97337b9b5fp+0, -0x1.1a5cd4f184b5cp-54},
    {0x1.ea4afa2a490dap+0, -0x1.e9c23179c2893p-54},
    {0x1.f50765b6e4540p+0, 0x1.9d3e12dd8a18bp-54},
};

// Inline: the release step of every half-wave calls it.
inline double ExactExp(double x) {
  using namespace exact_detail;
  if (x != x) {
    return x;
  }
  if (x > kExpOverflow) {
    return std::numeric_limits<double>::infinity();
  }
  if (x < kExpUnderflow) {
    return 0.0;
  }
  // x = (32 m + j) ln2 / 32 + r with |r| <= ln2 / 64, exp(x) = 2^m 2^(j/32) exp(r). Adding
  // kRoundingShift rounds x 32 / ln2 to the integer k = 32 m + j, held in the low bits;
  // |k| < 2^16, so kd * (kLn2Hi / 32) is exact.
  const double shifted = x * (32.0 * kInvLn2) + kRoundingShift;
  const int32_t k = static_cast<int32_t>(static_cast<uint32_t>(std::bit_cast<uint64_t>(shifted)));
  const double kd = shifted - kRoundingShift;
  const double r = (x - kd * (kLn2Hi / 32.0)) - kd * (kLn2Lo / 32.0);
  // exp(r) - 1 = r + r^2 q(r), q(r) = 1/2! + r/3! + ... + r^5/7! (Taylor's series, cut
  // where the next term, r^8 / 8! < 1e-20, no longer shows in a double), in Estrin's form.
  const double r2 = r * r;
  const double r4 = r2 * r2;
  const double q = ((1.0 / 2.0 + r * (1.0 / 6.0)) + r2 * (1.0 / 24.0 + r * (1.0 / 120.0))) +
                   r4 * (1.0 / 720.0 + r * (1.0 / 5040.0));
  const double p = r + r2 * q;
  const double* const fraction = kExp2Fraction[k & 31];
  const double sum = fraction[0] + (fraction[1] + fraction[0] * p);
  const int m = k >> 5;
  if (m > 1023) {
    return sum * PowerOfTwo(1023) * PowerOfTwo(m - 1023);
  }
  if (m < -1022) {
    return sum * PowerOfTwo(-1022) * PowerOfTwo(m + 1022);
  }
  return sum * PowerOfTwo(m);
}

#if defined(__SSE2__)
// The same in two lanes, for the block-wise loop's release levels worked out ahead.
// hg::ExactExp of two lanes, the same operations in the same order; lanes outside
// |x| <= 700 (or NaN) take the plain function, whose ranges the fast form leaves out
// (there 2^m stays a normal number: |m| <= 1010).
inline __m128d ExactExpOfTwo(__m128d x) {
  using namespace exact_detail;
  const __m128d bound = _mm_set1_pd(700.0);
  const __m128d inRange =
      _mm_and_pd(_mm_cmple_pd(x, bound), _mm_cmpge_pd(x, _mm_sub_pd(_mm_setzero_pd(), bound)));
  if (_mm_movemask_pd(inRange) != 3) {
    alignas(16) double lanes[2];
    _mm_store_pd(lanes, x);
    return _mm_set_pd(ExactExp(lanes[1]), ExactExp(lanes[0]));
  }
  const __m128d magic = _mm_set1_pd(kRoundingShift);
  const __m128d shifted = _mm_add_pd(_mm_mul_pd(x, _mm_set1_pd(32.0 * kInvLn2)), magic);
  const __m128i bits = _mm_castpd_si128(shifted);
  const int32_t k0 = _mm_cvtsi128_si32(bits);
  const int32_t k1 = _mm_cvtsi128_si32(_mm_shuffle_epi32(bits, _MM_SHUFFLE(3, 2, 3, 2)));
  const __m128d kd = _mm_sub_pd(shifted, magic);
  const __m128d r = _mm_sub_pd(_mm_sub_pd(x, _mm_mul_pd(kd, _mm_set1_pd(kLn2Hi / 32.0))),
                               _mm_mul_pd(kd, _mm_set1_pd(kLn2Lo / 32.0)));
  const __m128d r2 = _mm_mul_pd(r, r);
  const __m128d r4 = _mm_mul_pd(r2, r2);
  const auto term = [&](double a, double b) {
    return _mm_add_pd(_mm_set1_pd(a), _mm_mul_pd(r, _mm_set1_pd(b)));
  };
  const __m128d q = _mm_add_pd(
      _mm_add_pd(term(1.0 / 2.0, 1.0 / 6.0), _mm_mul_pd(r2, term(1.0 / 24.0, 1.0 / 120.0))),
      _mm_mul_pd(r4, term(1.0 / 720.0, 1.0 / 5040.0)));
  const __m128d p = _mm_add_pd(r, _mm_mul_pd(r2, q));
  const double* const f0 = kExp2Fraction[k0 & 31];
  const double* const f1 = kExp2Fraction[k1 & 31];
  const __m128d high = _mm_set_pd(f1[0], f0[0]);
  const __m128d low = _mm_set_pd(f1[1], f0[1]);
  const __m128d sum = _mm_add_pd(high, _mm_add_pd(low, _mm_mul_pd(high, p)));
  const __m128d scale = _mm_set_pd(PowerOfTwo(k1 >> 5), PowerOfTwo(k0 >> 5));
  return _mm_mul_pd(sum, scale);
}
#endif

}  // namespace hg
