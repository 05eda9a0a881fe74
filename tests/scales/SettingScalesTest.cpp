// SPDX-License-Identifier: MIT
// The one conversion from the units users read to the engine's settings: its values,
// its clamps and defaults, and its agreement with the effect's normalised scales.
#include "SettingScales.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "ParameterScales.h"
#include "TLimiterProgram.h"
#include "TestRng.h"

namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(SettingScales, DbToGainIsTheNearestFloatOfTheDoublePower) {
  EXPECT_EQ(DbToGain(0.0), 1.0f);
  EXPECT_EQ(DbToGain(20.0), 10.0f);
  EXPECT_EQ(DbToGain(-6.0), static_cast<float>(std::pow(10.0, -6.0 * 0.05)));
  EXPECT_EQ(DbToGain(-1.0), 0.891250938f);
  EXPECT_EQ(DbToGain(6.0), 1.99526231f);
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(DbToGain(inf), std::numeric_limits<float>::infinity());
  EXPECT_EQ(DbToGain(-inf), 0.0f);
  EXPECT_EQ(DbToGain(1e6), std::numeric_limits<float>::infinity());
  EXPECT_EQ(DbToGain(-1e6), 0.0f);
  EXPECT_EQ(DbToGain(800.0), std::numeric_limits<float>::infinity());
  EXPECT_EQ(DbToGain(-1000.0), 0.0f);
  EXPECT_EQ(DbToGain(-890.0), 0x1p-148f);
  EXPECT_TRUE(std::isnan(DbToGain(kNan)));
}

// The conversion is written out in plain arithmetic so the audio thread may call it; it
// gives the same float as the C library's pow on a sweep of every 101st float from -40
// to +40 dB (about 22 million values) and on a million values of the effect's ranges.
TEST(SettingScales, DbToGainMatchesTheLibraryPower) {
  int64_t differences = 0;
  const auto check = [&differences](double db) {
    if (differences < 10 && DbToGain(db) != static_cast<float>(std::pow(10.0, db * 0.05))) {
      ++differences;
      ADD_FAILURE() << "differs at " << db;
    }
  };
  // Floats of one sign are ordered as their bit patterns: the sweep steps through them.
  const uint32_t last = std::bit_cast<uint32_t>(40.0f);
  for (uint32_t bits = 0; bits <= last; bits += 101) {
    check(static_cast<double>(std::bit_cast<float>(bits)));
    check(static_cast<double>(std::bit_cast<float>(bits | 0x80000000u)));
  }
  hgtest::TRng rng(19);
  for (int i = 0; i < 1000000; ++i) {
    const double x = rng.Unit();
    check(-12.0 + 36.0 * x);
    check(-18.0 + 18.0 * x);
  }
  EXPECT_EQ(differences, 0);
}

// The one gain-to-dB conversion of the displays: the values a display can be handed.
TEST(SettingScales, GainToDbOfTheValuesADisplayMeets) {
  const double tiniestFloat = static_cast<double>(std::numeric_limits<float>::denorm_min());
  const struct {
    double gain;
    double db;  // NaN: NaN wanted
  } cases[] = {
      {1.0, 0.0},
      {0.0, -kInf},
      {-0.0, -kInf},
      {kInf, kInf},
      {-1.0, kNan},
      {kNan, kNan},
      {10.0, 20.0},
      {0.1, -20.0},
      {2.0, 6.0205999132796239},
      {tiniestFloat, -897.06938707866396},
      {std::numeric_limits<double>::denorm_min(), -6466.1243068623161},
      {static_cast<double>(std::numeric_limits<float>::max()), 770.63678838207248},
  };
  for (const auto& c : cases) {
    const double db = GainToDb(c.gain);
    if (std::isnan(c.db)) {
      EXPECT_TRUE(std::isnan(db)) << c.gain;
    } else if (std::isinf(c.db) || c.db == 0.0) {
      EXPECT_EQ(db, c.db) << c.gain;
    } else {
      EXPECT_NEAR(db, c.db, 4e-16 * std::fabs(c.db)) << c.gain;
    }
  }
  EXPECT_FALSE(std::signbit(GainToDb(1.0)));  // unity never shows as "-0.00"
}

// The conversion goes through the engine's exact logarithm; a display's two decimals of
// a float gain are those of the true 20 log10 (here in long double), on a sweep of every
// 4099th positive float. (Checked over every float once: none differs, neither in the
// two-decimal nor the one-decimal text, nor in VST 2's normalised value of the setting.)
TEST(SettingScales, GainToDbShowsTheTwoDecimalsOfTheTrueLogarithm) {
  int64_t differences = 0;
  const uint32_t last = std::bit_cast<uint32_t>(std::numeric_limits<float>::max());
  for (uint32_t bits = 1; bits <= last && differences < 10; bits += 4099) {
    const double gain = static_cast<double>(std::bit_cast<float>(bits));
    const double exact = static_cast<double>(20.0L * std::log10(static_cast<long double>(gain)));
    const double db = GainToDb(gain);
    // Only a hundredth's rounding point between the two can part their texts.
    if (std::floor(db * 100.0 + 0.5) == std::floor(exact * 100.0 + 0.5)) {
      continue;
    }
    char shown[32];
    char wanted[32];
    std::snprintf(shown, sizeof shown, "%.2f", db);
    std::snprintf(wanted, sizeof wanted, "%.2f", exact);
    if (std::strcmp(shown, wanted) != 0) {
      ++differences;
      ADD_FAILURE() << "gain " << gain << " shows " << shown << ", not " << wanted;
    }
  }
  EXPECT_EQ(differences, 0);
}

TEST(SettingScales, ClampsAndDefaults) {
  const struct {
    double db;
    float gain;
    float ceiling;
  } cases[] = {
      {kNan, 1.0f, 1.0f},
      {-kInf, DbToGain(-12.0), DbToGain(-18.0)},
      {kInf, DbToGain(24.0), 1.0f},
      {-30.0, DbToGain(-12.0), DbToGain(-18.0)},
      {30.0, DbToGain(24.0), 1.0f},
      {-3.0, DbToGain(-3.0), DbToGain(-3.0)},
      {0.0, 1.0f, 1.0f},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(InputGainOfDb(c.db), c.gain) << c.db;
    EXPECT_EQ(OutCeilingOfDb(c.db), c.ceiling) << c.db;
  }
}

TEST(SettingScales, SoftnessSteps) {
  const struct {
    double value;
    int32_t step;
  } cases[] = {{kNan, 0}, {-kInf, -5}, {kInf, 5}, {-5.0, -5}, {5.0, 5},  {0.49, 0},
               {0.5, 1},  {-0.5, -1},  {2.4, 2},  {-7.0, -5}, {12.0, 5}, {1e300, 5}};
  for (const auto& c : cases) {
    EXPECT_EQ(SoftnessStepOf(c.value), c.step) << c.value;
  }
  for (int32_t step = kSoftnessMinStep; step <= kSoftnessMaxStep; ++step) {
    EXPECT_EQ(SoftnessOfStep(step), SoftnessTable[step + 5]);
    EXPECT_EQ(SoftnessStepOfSetting(SoftnessOfStep(step)), step);
  }
  EXPECT_EQ(SoftnessOfStep(-9), 0.1f);
  EXPECT_EQ(SoftnessOfStep(9), 0.002f);
  EXPECT_EQ(SoftnessStepOfSetting(0.5f), kSoftnessDefaultStep);
}

// A host's normalised value and the dB value it stands for give the same float, so the
// effect and the dB front ends meet bit for bit.
TEST(SettingScales, TheEffectsScalesMeetTheDbConversion) {
  for (int i = 0; i <= 1000; ++i) {
    const float x = static_cast<float>(i) / 1000.0f;
    const double xd = static_cast<double>(x);
    EXPECT_EQ(ParamToSetting(kParamInputGain, x), DbToGain(-12.0 + 36.0 * xd)) << x;
    EXPECT_EQ(ParamToSetting(kParamOutCeiling, x), DbToGain(-18.0 + 18.0 * xd)) << x;
  }
  for (int32_t p = 0; p < kSoftnessPositions; ++p) {
    EXPECT_EQ(ParamToSetting(kParamSoftness, static_cast<float>(p) * 0.1f), SoftnessOfStep(p - 5));
  }
}

}  // namespace
