// SPDX-License-Identifier: MIT
// The engine's own logarithm and exponential: against the C library's, their corners,
// the exact bits of their results for a table of inputs, and their constants worked out
// anew from their formulas.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ios>
#include <limits>

#include "EngineTestSupport.h"
#include "ExactMath.h"
#include "ReleaseLevel.h"

namespace {

double UlpDistance(double a, double b) {
  if (a == b) return 0.0;
  return std::fabs(a - b) / (std::nextafter(std::fabs(b), INFINITY) - std::fabs(b));
}

TEST(ExactMath, MatchesTheCLibraryWithinAnUlp) {
  hgtest::TRng rng(5);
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

// The exact results, as hexadecimal doubles, for a table of inputs: a change of the
// code that changes a last bit shows here even where it stays within an ulp. Inputs
// across both functions' ranges, the release's own kind (float logarithms of levels and
// exponents near 0), the ends of the range and subnormals.
TEST(ExactMath, ResultBitsForATableOfInputs) {
  const struct {
    double x, y;
  } exps[] = {
      {0x0p+0, 0x1p+0},
      {0x1p+0, 0x1.5bf0a8b145769p+1},
      {-0x1p+0, 0x1.78b56362cef38p-2},
      {0x1p-1, 0x1.a61298e1e069cp+0},
      {0x1.b7cdfd9d7bdbbp-34, 0x1.000000006df38p+0},
      {-0x1.b7cdfd9d7bdbbp-34, 0x1.ffffffff2419p-1},
      {0x1.62e42fefa39efp-1, 0x1p+1},
      {0x1p+1, 0x1.d8e64b8d4ddaep+2},
      {0x1.4p+3, 0x1.5829dcf95056p+14},
      {-0x1.4p+3, 0x1.7cd79b5647c9bp-15},
      {0x1.62e43p+6, 0x1.00000417184b8p+128},
      {-0x1.5d589ep+6, 0x1.00004bf94f63ep-126},
      {0x1.452eb346bed64p-8, 0x1.0145fd92a3182p+0},
      {0x1.6070252c09734p-1, 0x1.fd8d75d04aa15p+0},
      {0x1.61e4f765fd8aep-7, 0x1.02c79fe977684p+0},
      {0x1.5ep+9, 0x1.d945df4f8ec8ep+1009},
      {0x1.62e3d70a3d70ap+9, 0x1.fe9ce5c4c52b4p+1023},
      {-0x1.5ep+9, 0x1.14f2b0fb9307fp-1010},
      {-0x1.72p+9, 0x0.0000000000055p-1022},
      {-0x1.748p+9, 0x0.0000000000001p-1022},
  };
  for (const auto& c : exps) {
    EXPECT_EQ(std::bit_cast<uint64_t>(hg::ExactExp(c.x)), std::bit_cast<uint64_t>(c.y))
        << "exp(" << std::hexfloat << c.x << ") = " << hg::ExactExp(c.x) << ", not " << c.y;
  }
  const struct {
    double x, y;
  } logs[] = {
      {0x1p+1, 0x1.62e42fefa39efp-1},
      {0x1.4p+3, 0x1.26bb1bbb55516p+1},
      {0x1.8p-1, -0x1.269621134db92p-2},
      {0x1.8p+0, 0x1.9f323ecbf984cp-2},
      {0x1.8p+1, 0x1.193ea7aad030bp+0},
      {0x1.cp+2, 0x1.f2272ae325a57p+0},
      {0x1p+16, 0x1.62e42fefa39efp+3},
      {0x1.fffffep+127, 0x1.62e42feba39efp+6},
      {0x1p-126, -0x1.5d589f2fe5107p+6},
      {0x1.000002p+0, 0x1.fffffe000002bp-24},
      {0x1.fffffep-1, -0x1.0000008000005p-24},
      {0x1.fd89f9e96589cp+0, 0x1.606ca4f967fc2p-1},
      {0x1.6a09e667f3bcdp+0, 0x1.62e42fefa39fp-2},
      {0x1.6a09e667f3bcep+0, 0x1.62e42fefa39f3p-2},
      {0x1.7e43c8800759cp+996, 0x1.5963447f87fb5p+9},
      {0x1.56e1fc2f8f359p-997, -0x1.5963447f87fb5p+9},
      {0x1p-1022, -0x1.6232bdd7abcd2p+9},
      {0x0.0000000000001p-1022, -0x1.74385446d71c3p+9},
  };
  for (const auto& c : logs) {
    EXPECT_EQ(std::bit_cast<uint64_t>(hg::ExactLog(c.x)), std::bit_cast<uint64_t>(c.y))
        << "log(" << std::hexfloat << c.x << ") = " << hg::ExactLog(c.x) << ", not " << c.y;
  }
}

// Double-double arithmetic (a value as an unevaluated sum hi + lo) in plain double
// operations, after Dekker and Knuth: about 106 bits, enough to work the constants out
// from their formulas independently of the code under test.
struct TWide {
  double hi;
  double lo;
};

TWide QuickTwoSum(double a, double b) {  // |a| >= |b|
  const double s = a + b;
  return {s, b - (s - a)};
}

TWide TwoSum(double a, double b) {
  const double s = a + b;
  const double v = s - a;
  return {s, (a - (s - v)) + (b - v)};
}

// a * b exactly, splitting each factor into two halves of 26 bits (2^27 + 1).
TWide TwoProduct(double a, double b) {
  const auto split = [](double v, double& high, double& low) {
    const double t = 134217729.0 * v;
    high = t - (t - v);
    low = v - high;
  };
  double ah, al, bh, bl;
  split(a, ah, al);
  split(b, bh, bl);
  const double p = a * b;
  return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

TWide Add(TWide a, TWide b) {
  TWide s = TwoSum(a.hi, b.hi);
  const TWide t = TwoSum(a.lo, b.lo);
  s = QuickTwoSum(s.hi, s.lo + t.hi);
  return QuickTwoSum(s.hi, s.lo + t.lo);
}

TWide Negate(TWide a) { return {-a.hi, -a.lo}; }

TWide Multiply(TWide a, TWide b) {
  const TWide p = TwoProduct(a.hi, b.hi);
  return QuickTwoSum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

TWide Divide(TWide a, TWide b) {
  const double q1 = a.hi / b.hi;
  const TWide r = Add(a, Negate(Multiply({q1, 0.0}, b)));
  const double q2 = r.hi / b.hi;
  const TWide r2 = Add(r, Negate(Multiply({q2, 0.0}, b)));
  return Add(QuickTwoSum(q1, q2), {r2.hi / b.hi, 0.0});
}

// One Newton step from the double square root: y + (a - y^2) / 2y.
TWide SquareRoot(TWide a) {
  const double y = std::sqrt(a.hi);
  const TWide rest = Add(a, Negate(TwoProduct(y, y)));
  return QuickTwoSum(y, rest.hi / (2.0 * y));
}

// ln 2 = 2 atanh(1/3) = 2 (1/3 + 1/(3 3^3) + 1/(5 3^5) + ...); forty terms reach 3^-81.
TWide Ln2() {
  const TWide third = Divide({1.0, 0.0}, {3.0, 0.0});
  const TWide ninth = Multiply(third, third);
  TWide power = third;
  TWide sum = {0.0, 0.0};
  for (int k = 0; k < 40; ++k) {
    sum = Add(sum, Divide(power, {2.0 * k + 1.0, 0.0}));
    power = Multiply(power, ninth);
  }
  return Add(sum, sum);
}

TEST(ExactMath, ConstantsFollowFromTheirFormulas) {
  using namespace hg::detail;
  const TWide ln2 = Ln2();
  // kLn2Hi: ln 2 cut to 32 significant bits, the low 21 bits of its mantissa zero.
  EXPECT_EQ(std::bit_cast<uint64_t>(kLn2Hi) & 0x1FFFFFu, 0u);
  const TWide cut = Add(ln2, {-kLn2Hi, 0.0});
  EXPECT_GT(cut.hi, 0.0);
  EXPECT_LT(cut.hi, 0x1p-32);
  EXPECT_EQ(kLn2Lo, cut.hi) << "ln 2 - kLn2Hi, rounded";
  EXPECT_EQ(kInvLn2, Divide({1.0, 0.0}, ln2).hi) << "1 / ln 2, rounded";
  // ln(DBL_MAX) = 1024 ln 2 + ln(1 - 2^-53) = 1024 ln 2 - 2^-53 - 2^-107 - ...
  EXPECT_EQ(kExpOverflow, Add(Multiply(ln2, {1024.0, 0.0}), {-0x1p-53, -0x1p-107}).hi);
  EXPECT_EQ(kExpUnderflow, Multiply(ln2, {-1075.0, 0.0}).hi) << "ln(2^-1075)";
  EXPECT_EQ(kRoundingShift, 1.5 * 0x1p52);
  EXPECT_EQ(kSmallestNormal, std::numeric_limits<double>::min());
  EXPECT_EQ(kSubnormalScale * std::numeric_limits<double>::denorm_min(), 0x1p-1020)
      << "every subnormal scaled into the normal range";
  EXPECT_EQ(kSqrt2, SquareRoot({2.0, 0.0}).hi);
  // What the limits mean: the largest finite result and the smallest non-zero one.
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_LT(hg::ExactExp(kExpOverflow), inf);
  EXPECT_EQ(hg::ExactExp(std::nextafter(kExpOverflow, inf)), inf);
  EXPECT_EQ(hg::ExactExp(std::nextafter(kExpUnderflow, 0.0)),
            std::numeric_limits<double>::denorm_min());
  EXPECT_EQ(hg::ExactExp(kExpUnderflow), 0.0) << "just below -1075 ln 2";
}

// Every row of kExp2Fraction against 2^(j/32), the fifth square root of 2^j: the high
// part is the double nearest to it, and high + low agree with it to 104 bits (the
// double-double square roots carry about 106).
TEST(ExactMath, Exp2FractionRowsFollowFromTheirFormula) {
  for (int j = 0; j < 32; ++j) {
    TWide root = {std::ldexp(1.0, j), 0.0};
    for (int i = 0; i < 5; ++i) {
      root = SquareRoot(root);
    }
    EXPECT_EQ(hg::kExp2Fraction[j][0], root.hi) << "row " << j;
    EXPECT_LE(std::fabs(hg::kExp2Fraction[j][1] - root.lo), 0x1p-104 * root.hi) << "row " << j;
  }
}

// The logarithm of attack levels by table (hg::ExactLogOfLevel) gives the bits of
// (float)ExactLog: for every 4099th float above 1 (hg_exact_log_check takes all of them),
// at the corners (the rows' edges next to 1 and 2, FLT_MAX, and what it leaves to
// ExactLog: 1 and below, the infinities, NaN), and with every row of its table as it
// follows from ExactLog.
TEST(ExactMath, LogOfLevelIsExactLogAsAFloat) {
  const auto same = [](float x) {
    const float want = static_cast<float>(hg::ExactLog(x));
    const float got = hg::ExactLogOfLevel(x);
    return std::bit_cast<uint32_t>(got) == std::bit_cast<uint32_t>(want) ||
           (std::isnan(got) && std::isnan(want));
  };
  const uint32_t first = std::bit_cast<uint32_t>(1.0f) + 1u;
  const uint32_t last = std::bit_cast<uint32_t>(std::numeric_limits<float>::max());
  for (uint64_t u = first; u <= last; u += 4099u) {
    const float x = std::bit_cast<float>(static_cast<uint32_t>(u));
    ASSERT_TRUE(same(x)) << std::hexfloat << x;
  }
  const float inf = std::numeric_limits<float>::infinity();
  for (const float x : {std::nextafter(1.0f, 2.0f), 1.0f + 1.0f / 128.0f,
                        std::nextafter(1.0f + 1.0f / 128.0f, 1.0f), std::nextafter(2.0f, 1.0f),
                        2.0f, std::numeric_limits<float>::max(), 1.0f, 0.5f, 0.0f, -2.0f, inf, -inf,
                        std::numeric_limits<float>::quiet_NaN()}) {
    EXPECT_TRUE(same(x)) << std::hexfloat << x;
  }
  for (int i = 0; i < 128; ++i) {
    const hg::detail::TLogRow& row = hg::detail::kLogTable[i];
    EXPECT_EQ(row.invc, static_cast<float>(1.0 / (1.0 + (i + 0.5) / 128.0))) << i;
    EXPECT_EQ(std::bit_cast<uint64_t>(row.logc), std::bit_cast<uint64_t>(-hg::ExactLog(row.invc)))
        << i;
  }
}

#if defined(__SSE2__)
// The release levels the block-wise loop works out ahead, four at a time in SSE2 and,
// where the processor has AVX2, eight at a time, have the bits of hg::ReleaseLevel lane
// by lane: for attack logarithms, softnesses and counts across their ranges (counts that
// wrap, negative softness, exponents either side of the vector forms' bound of 700,
// where infinite, zero and subnormal results and NaN go the plain way), and for random
// ones that reach every row of the table and every lane.
template <int32_t kLanes, typename Fill>
bool SameAsReleaseLevel(Fill fill, float attackLog, float softness, int32_t count) {
  double levels[kLanes];
  fill(attackLog, softness, count, levels);
  for (int32_t i = 0; i < kLanes; ++i) {
    const int32_t c = static_cast<int32_t>(static_cast<uint32_t>(count) + static_cast<uint32_t>(i));
    const double want = hg::ReleaseLevel(attackLog, softness, c);
    if (!(std::bit_cast<uint64_t>(levels[i]) == std::bit_cast<uint64_t>(want) ||
          (std::isnan(levels[i]) && std::isnan(want)))) {
      ADD_FAILURE() << std::hexfloat << kLanes << " lanes, attackLog " << attackLog << " softness "
                    << softness << " count " << c << ": " << levels[i] << " against " << want;
      return false;
    }
  }
  return true;
}

template <int32_t kLanes, typename Fill>
void CheckReleaseLevelsAhead(Fill fill) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float attackLogs[] = {0.0f,    1e-7f,   0.001f, 0.5f,   3.0f,   88.72f,
                              699.0f,  700.0f,  701.0f, 709.0f, 710.0f, 745.0f,
                              -700.0f, -746.0f, -2.0f,  inf,    nan};
  const float softnesses[] = {0.0f, 1e-6f, 0.01f, 0.5f, 1.0f, 12.0f, -5.0f, -0.25f, 1e30f, nan};
  const int32_t counts[] = {0,
                            1,
                            2,
                            3,
                            999,
                            1 << 24,
                            std::numeric_limits<int32_t>::max() - 1,
                            std::numeric_limits<int32_t>::min(),
                            -3};
  for (const float attackLog : attackLogs) {
    for (const float softness : softnesses) {
      for (const int32_t count : counts) {
        ASSERT_TRUE(SameAsReleaseLevel<kLanes>(fill, attackLog, softness, count));
      }
    }
  }
  hgtest::TRng rng(29);
  for (int i = 0; i < 100000; ++i) {
    const float attackLog = static_cast<float>(rng.Unit() * 40.0);
    const float softness = static_cast<float>(rng.Unit() * 2.0 - 0.5);
    const int32_t count = static_cast<int32_t>(rng.Unit() * 5000.0);
    ASSERT_TRUE(SameAsReleaseLevel<kLanes>(fill, attackLog, softness, count));
  }
}

TEST(ExactMath, ReleaseLevelsAheadAreReleaseLevels) {
  CheckReleaseLevelsAhead<4>(hg::ReleaseLevelsOfFour);
#if HG_WIDE_LANES
  if (__builtin_cpu_supports("avx2")) {
    CheckReleaseLevelsAhead<8>(hg::ReleaseLevelsOfEight);
  } else {
    std::printf("this processor has no AVX2: ReleaseLevelsOfEight not taken\n");
  }
#endif
}
#endif

}  // namespace
