// The engine's own logarithm and exponential against the C library's, and their corners.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "EngineTestSupport.h"
#include "ExactMath.h"

namespace {

double UlpDistance(double a, double b) {
  if (a == b) return 0.0;
  return std::fabs(a - b) / (std::nextafter(std::fabs(b), INFINITY) - std::fabs(b));
}

TEST(ExactMath, MatchesTheCLibraryWithinAnUlp) {
  hgtest::Rng rng(5);
  for (int i = 0; i < 200000; ++i) {
    // Exponents as the release forms them: a float quotient of a float logarithm.
    const float q = static_cast<float>((rng.Unit() * 2.0 - 1.0) * 90.0);
    const double e = hg::ExactExp(q);
    ASSERT_LE(UlpDistance(e, std::exp(static_cast<double>(q))), 1.0) << q;
    // Levels as attacks see them: floats above 1, up to FLT_MAX.
    const float level = static_cast<float>(std::exp(rng.Unit() * 88.7));
    const double l = hg::ExactLog(level);
    ASSERT_LE(UlpDistance(l, std::log(static_cast<double>(level))), 1.0) << level;
    ASSERT_EQ(static_cast<float>(l), static_cast<float>(std::log(static_cast<double>(level))));
  }
}

TEST(ExactMath, Corners) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(hg::ExactExp(0.0), 1.0);
  EXPECT_EQ(hg::ExactExp(inf), inf);
  EXPECT_EQ(hg::ExactExp(-inf), 0.0);
  EXPECT_EQ(hg::ExactExp(710.0), inf);
  EXPECT_EQ(hg::ExactExp(-746.0), 0.0);
  EXPECT_TRUE(std::isnan(hg::ExactExp(std::nan(""))));
  EXPECT_LE(UlpDistance(hg::ExactExp(-740.0), std::exp(-740.0)), 1.0) << "subnormal result";
  EXPECT_LE(UlpDistance(hg::ExactExp(709.7), std::exp(709.7)), 1.0);
  EXPECT_EQ(hg::ExactLog(1.0), 0.0);
  EXPECT_EQ(hg::ExactLog(inf), inf);
  EXPECT_EQ(hg::ExactLog(0.0), -inf);
  EXPECT_TRUE(std::isnan(hg::ExactLog(-1.0)));
  EXPECT_TRUE(std::isnan(hg::ExactLog(std::nan(""))));
  EXPECT_LE(UlpDistance(hg::ExactLog(4.9e-324), std::log(4.9e-324)), 1.0);
  EXPECT_LE(UlpDistance(hg::ExactLog(2.0), std::log(2.0)), 0.5);
  EXPECT_LE(UlpDistance(hg::ExactLog(0.75), std::log(0.75)), 1.0);
}

}  // namespace
