// SPDX-License-Identifier: MIT
// The tool's dB text of a level or gain at the points where a display can go wrong: no
// "-0.00" or "+0.00", the hundredth's rounding either side of 0.005 dB, the words for the
// values that have no number.
#include "TextFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

double GainOfDb(double db) { return std::pow(10.0, db / 20.0); }

TEST(TextFormat, FormatDbAtItsEdges) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double linear;
    const char* plain;
    const char* signed_;
  } cases[] = {
      {1.0, "0.00", "0.00"},
      {2.0, "6.02", "+6.02"},
      {0.5, "-6.02", "-6.02"},
      {GainOfDb(-0.00501), "-0.01", "-0.01"},
      {GainOfDb(-0.00499), "0.00", "0.00"},
      {GainOfDb(0.00499), "0.00", "0.00"},
      {GainOfDb(0.00501), "0.01", "+0.01"},
      {1.0 - 0x1p-24, "0.00", "0.00"},
      {static_cast<double>(std::numeric_limits<float>::denorm_min()), "-897.07", "-897.07"},
      {0.0, "-inf", "-inf"},
      {inf, "+inf", "+inf"},
      {-1.0, "nan", "nan"},
      {std::numeric_limits<double>::quiet_NaN(), "nan", "nan"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatDb(c.linear, false), c.plain) << c.linear;
    EXPECT_EQ(FormatDb(c.linear, true), c.signed_) << c.linear;
  }
}

}  // namespace
