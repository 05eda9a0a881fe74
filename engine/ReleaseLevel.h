// SPDX-License-Identifier: MIT
// The release level: the envelope a given number of half-waves into a release, in its
// plain form and, under it, four at a time in SSE2 and eight at a time in AVX2 for the
// block-wise loop.
#pragma once

#include <cstdint>

#include "ExactMath.h"

namespace hg {

// The envelope count half-waves into a release from an attack of logarithm attackLog:
// exp(attackLog / (softness x count + 1)), the quotient in float.
inline double ReleaseLevel(float attackLog, float softness, int32_t count) {
  const float denominator = softness * static_cast<float>(count) + 1.0f;
  const float exponent = attackLog / denominator;
  return ExactExp(static_cast<double>(exponent));
}

#if defined(__SSE2__)
// hg::ReleaseLevel for the four counts from count on (wrapping as releaseCount does): the
// four quotients in one division, then the exponentials two lanes at a time where all
// four exponents lie within ExactExpOfTwo's range (tested once, on the floats), else
// hg::ReleaseLevel itself for each.
inline void ReleaseLevelsOfFour(float attackLog, float softness, int32_t count, double* levels) {
  const __m128i counts = _mm_add_epi32(_mm_set1_epi32(count), _mm_set_epi32(3, 2, 1, 0));
  const __m128 denominators =
      _mm_add_ps(_mm_mul_ps(_mm_set1_ps(softness), _mm_cvtepi32_ps(counts)), _mm_set1_ps(1.0f));
  const __m128 exponents = _mm_div_ps(_mm_set1_ps(attackLog), denominators);
  const __m128 magnitudes = _mm_andnot_ps(_mm_set1_ps(-0.0f), exponents);
  const __m128 inRange = _mm_cmple_ps(magnitudes, _mm_set1_ps(static_cast<float>(kExpLaneBound)));
  if (_mm_movemask_ps(inRange) != 15) [[unlikely]] {
    for (int32_t i = 0; i < 4; ++i) {
      levels[i] =
          ReleaseLevel(attackLog, softness, static_cast<int32_t>(static_cast<uint32_t>(count) + i));
    }
    return;
  }
  _mm_storeu_pd(levels, ExactExpOfTwo(_mm_cvtps_pd(exponents)));
  _mm_storeu_pd(levels + 2, ExactExpOfTwo(_mm_cvtps_pd(_mm_movehl_ps(exponents, exponents))));
}
#endif

// Whether the block-wise loop works its release levels out eight at a time
// (ReleaseLevelsOfEight) rather than four: chosen once, when the library is loaded, where
// the processor has AVX2, unless the environment variable HG_NO_AVX2 is set (to anything
// but 0), which keeps the SSE2 form (the tests run both). Either way the same bits.
namespace detail {
extern const bool kWideChosen;  // ReleaseLevel.cpp
}
inline bool WideReleaseLevels() { return detail::kWideChosen; }

#if HG_WIDE_LANES
// ReleaseLevelsOfFour for the eight counts from count on in AVX2: eight quotients in one
// division, the exponentials four lanes at a time (ExactExpOfFour) where all eight
// exponents lie within range, else hg::ReleaseLevel for each. Out of line: the only code
// of the settling compiled for AVX2, called once per eight levels.
HG_AVX2 __attribute__((noinline)) inline void ReleaseLevelsOfEight(float attackLog, float softness,
                                                                   int32_t count, double* levels) {
  const __m256i counts =
      _mm256_add_epi32(_mm256_set1_epi32(count), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  const __m256 denominators = _mm256_add_ps(
      _mm256_mul_ps(_mm256_set1_ps(softness), _mm256_cvtepi32_ps(counts)), _mm256_set1_ps(1.0f));
  const __m256 exponents = _mm256_div_ps(_mm256_set1_ps(attackLog), denominators);
  const __m256 magnitudes = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), exponents);
  const __m256 inRange =
      _mm256_cmp_ps(magnitudes, _mm256_set1_ps(static_cast<float>(kExpLaneBound)), _CMP_LE_OQ);
  if (_mm256_movemask_ps(inRange) != 255) [[unlikely]] {
    for (int32_t i = 0; i < 8; ++i) {
      levels[i] =
          ReleaseLevel(attackLog, softness, static_cast<int32_t>(static_cast<uint32_t>(count) + i));
    }
    return;
  }
  _mm256_storeu_pd(levels, ExactExpOfFour(_mm256_cvtps_pd(_mm256_castps256_ps128(exponents))));
  _mm256_storeu_pd(levels + 4,
                   ExactExpOfFour(_mm256_cvtps_pd(_mm256_extractf128_ps(exponents, 1))));
}
#endif

}  // namespace hg
