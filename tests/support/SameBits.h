// SPDX-License-Identifier: MIT
// Bitwise equality of two sample runs for GoogleTest, so that -0.0 and 0.0 differ and
// NaNs compare; a failure names the first sample that differs.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace hgtest {

inline ::testing::AssertionResult SameBits(const std::vector<float>& a,
                                           const std::vector<float>& b) {
  if (a.size() != b.size()) {
    return ::testing::AssertionFailure() << "sizes " << a.size() << " and " << b.size();
  }
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) {
      return ::testing::AssertionFailure()
             << "first difference at sample " << i << ": " << a[i] << " vs " << b[i];
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace hgtest
