// SPDX-License-Identifier: MIT
// The steps of the sample loop that the block-wise loop also takes four lanes at a time:
// each plain form, as the sample step uses it, with its SSE2 form right under it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "BlockConfig.h"
#include "EmptyMark.h"

namespace hg::block {

// ---- The crossing test: the previous input p and x, product zero or less, p not zero.
inline bool IsCrossing(float p, float x) { return p * x <= 0.0f && p != 0.0f; }

#if HG_BLOCK_SSE2
// Four lanes of it: low holds the lanes whose product is zero or less; a crossing also
// needs p != 0.
inline __m128 ProductAtMostZero(__m128 p, __m128 x, __m128 zero) {
  return _mm_cmple_ps(_mm_mul_ps(p, x), zero);
}
inline int CrossingBits(__m128 p, __m128 low, __m128 zero) {
  return _mm_movemask_ps(_mm_and_ps(low, _mm_cmpneq_ps(p, zero)));
}
// Four lanes whose product is not above zero: zero or less, or NaN. A group or step
// without such a lane has no crossing, no input of zero or NaN and no zero before it,
// so nothing of a run of silence either (TChannelState::silentRun stays 0).
inline __m128 ProductNotPositive(__m128 p, __m128 x, __m128 zero) {
  return _mm_cmpngt_ps(_mm_mul_ps(p, x), zero);
}
#endif

// ---- Silence: an input of exactly zero, of either sign.
inline bool IsZero(float x) { return x == 0.0f; }

#if HG_BLOCK_SSE2
// The lanes of eight inputs that are zero, and those that are not NaN.
inline int ZeroBits(__m128 x0, __m128 x1, __m128 zero) {
  return _mm_movemask_ps(_mm_cmpeq_ps(x0, zero)) | (_mm_movemask_ps(_mm_cmpeq_ps(x1, zero)) << 4);
}
inline int OrderedBits(__m128 x0, __m128 x1) {
  return _mm_movemask_ps(_mm_cmpord_ps(x0, x0)) | (_mm_movemask_ps(_mm_cmpord_ps(x1, x1)) << 4);
}
// Non-zero when one of eight magnitudes (sign bits clear) is zero: their bits packed to
// sixteen with saturation stay zero exactly where they were. Cheaper than ZeroBits, for
// the test on the way of every crossing.
inline int AnyZero(__m128 a0, __m128 a1) {
  const __m128i packed = _mm_packs_epi32(_mm_castps_si128(a0), _mm_castps_si128(a1));
  return _mm_movemask_epi8(_mm_cmpeq_epi16(packed, _mm_setzero_si128()));
}
#endif

// ---- The magnitude that a peak compares: |x| > peak skips a NaN.
inline float Magnitude(float x) { return x < 0.0f ? -x : x; }

#if HG_BLOCK_SSE2
// Four magnitudes: the sign bit cleared (for a NaN too, which a maximum then skips).
inline __m128 Magnitudes(__m128 x, __m128 sign) { return _mm_andnot_ps(sign, x); }

// The largest lane; the lanes hold no NaN, so the order of the maxima does not matter.
inline float LargestLane(__m128 v) {
  v = _mm_max_ps(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 0, 3, 2)));
  v = _mm_max_ps(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtss_f32(v);
}
#endif

// ---- The output of a cell: EmptyMark's value as 0.0.
inline float Held(float cell) { return cell == EmptyMark ? 0.0f : cell; }

#if HG_BLOCK_SSE2
// Four outputs of cells.
inline __m128 HeldCells(__m128 cells, __m128 mark) {
  return _mm_andnot_ps(_mm_cmpeq_ps(cells, mark), cells);
}
// Whether one of four cells holds EmptyMark's value.
inline bool AnyMark(__m128 cells, __m128 mark) {
  return _mm_movemask_ps(_mm_cmpeq_ps(cells, mark)) != 0;
}
#endif

// ---- The gain pass over one contiguous span of cells.
inline void ScaleCells(float* cell, const float* end, float g) {
  for (; cell != end; ++cell) {
    *cell *= g;
  }
}

#if HG_BLOCK_SSE2
// Lanes below k of a group of eight, as two masks of four lanes.
alignas(16) inline constexpr uint32_t kLanesBelow[kGroup + 1][kGroup] = {
    {0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u},         {~0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u},
    {~0u, ~0u, 0u, 0u, 0u, 0u, 0u, 0u},       {~0u, ~0u, ~0u, 0u, 0u, 0u, 0u, 0u},
    {~0u, ~0u, ~0u, ~0u, 0u, 0u, 0u, 0u},     {~0u, ~0u, ~0u, ~0u, ~0u, 0u, 0u, 0u},
    {~0u, ~0u, ~0u, ~0u, ~0u, ~0u, 0u, 0u},   {~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, 0u},
    {~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u},
};

inline __m128 LanesBelow(int k, int half) {
  const uint32_t* const lanes = kLanesBelow[k] + static_cast<ptrdiff_t>(4 * half);
  return _mm_load_ps(reinterpret_cast<const float*>(lanes));
}

// The same pass in steps of sixteen and eight, each cell by the same float product; the
// cells of the last group past end (spare cells past ringEnd, or the next half-wave's)
// are stored back unchanged.
inline void ScaleCells(float* cell, const float* end, __m128 g) {
  const int64_t count = end - cell;
  int64_t i = 0;
  for (; i + kStep <= count; i += kStep) {
    _mm_storeu_ps(cell + i, _mm_mul_ps(_mm_loadu_ps(cell + i), g));
    _mm_storeu_ps(cell + i + 4, _mm_mul_ps(_mm_loadu_ps(cell + i + 4), g));
    _mm_storeu_ps(cell + i + 8, _mm_mul_ps(_mm_loadu_ps(cell + i + 8), g));
    _mm_storeu_ps(cell + i + 12, _mm_mul_ps(_mm_loadu_ps(cell + i + 12), g));
  }
  if (i + kGroup <= count) {
    _mm_storeu_ps(cell + i, _mm_mul_ps(_mm_loadu_ps(cell + i), g));
    _mm_storeu_ps(cell + i + 4, _mm_mul_ps(_mm_loadu_ps(cell + i + 4), g));
    i += kGroup;
  }
  const int rest = static_cast<int>(count - i);
  const __m128 take0 = LanesBelow(rest, 0);
  const __m128 take1 = LanesBelow(rest, 1);
  const __m128 cells0 = _mm_loadu_ps(cell + i);
  const __m128 cells1 = _mm_loadu_ps(cell + i + 4);
  _mm_storeu_ps(cell + i,
                _mm_or_ps(_mm_and_ps(take0, _mm_mul_ps(cells0, g)), _mm_andnot_ps(take0, cells0)));
  _mm_storeu_ps(cell + i + 4,
                _mm_or_ps(_mm_and_ps(take1, _mm_mul_ps(cells1, g)), _mm_andnot_ps(take1, cells1)));
}
#endif

}  // namespace hg::block
