// SPDX-License-Identifier: MIT
// Bit-for-bit comparison of floats without GoogleTest (the fuzzers use it; SameBits.h
// builds the tests' assertions on it): -0.0 and 0.0 differ, NaNs compare by payload.
#pragma once

#include <bit>
#include <cstdint>

namespace hgtest {

inline uint32_t BitsOf(float v) { return std::bit_cast<uint32_t>(v); }

inline bool SameBits(float a, float b) { return BitsOf(a) == BitsOf(b); }

// The index of the first of count samples whose bits differ, or -1 when none does.
inline int64_t FirstBitDifference(const float* a, const float* b, int64_t count) {
  for (int64_t i = 0; i < count; ++i) {
    if (BitsOf(a[i]) != BitsOf(b[i])) {
      return i;
    }
  }
  return -1;
}

}  // namespace hgtest
