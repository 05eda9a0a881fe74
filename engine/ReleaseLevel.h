// SPDX-License-Identifier: MIT
// The release level: the envelope a given number of half-waves into a release, in its
// plain form and, under it, four at a time in SSE2 for the block-wise loop.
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

}  // namespace hg
