// SPDX-License-Identifier: MIT
// Bitwise equality of two sample runs for GoogleTest, so that -0.0 and 0.0 differ and
// NaNs compare; a failure names the first sample that differs, with both values and
// their bits (NaNs of other payloads print alike otherwise).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "BitCompare.h"

namespace hgtest {

inline ::testing::AssertionResult SameBits(const float* a, const float* b, int64_t count) {
  const int64_t i = FirstBitDifference(a, b, count);
  if (i < 0) {
    return ::testing::AssertionSuccess();
  }
  char bits[40];
  std::snprintf(bits, sizeof bits, "(bits %08x vs %08x)", static_cast<unsigned>(BitsOf(a[i])),
                static_cast<unsigned>(BitsOf(b[i])));
  return ::testing::AssertionFailure()
         << "first difference at sample " << i << ": " << a[i] << " vs " << b[i] << " " << bits;
}

inline ::testing::AssertionResult SameBits(const std::vector<float>& a,
                                           const std::vector<float>& b) {
  if (a.size() != b.size()) {
    return ::testing::AssertionFailure() << "sizes " << a.size() << " and " << b.size();
  }
  return SameBits(a.data(), b.data(), static_cast<int64_t>(a.size()));
}

}  // namespace hgtest
