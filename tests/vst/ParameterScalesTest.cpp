// SPDX-License-Identifier: MIT
// The six conversion functions on their key points: the settings stored in single
// precision exactly, the rounding of the softness positions, and the clamps.
#include "ParameterScales.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "TLimiterProgram.h"

namespace {

TEST(ParameterScales, RoundHalfAwayFromZero) {
  const struct {
    double x;
    double rounded;
  } cases[] = {{0.0, 0.0},   {0.49, 0.0},  {0.5, 1.0},    {2.5, 3.0},  {2.4999, 2.0},
               {-0.5, -1.0}, {-2.5, -3.0}, {-0.49, -0.0}, {9.5, 10.0}, {-1.2, -1.0}};
  for (const auto& c : cases) {
    EXPECT_EQ(RoundHalfAway(c.x), c.rounded) << c.x;
  }
}

TEST(ParameterScales, SettingsAtTheKeyPoints) {
  const struct {
    int32_t index;
    float x;
    float setting;
  } cases[] = {
      {0, 0.0f, 0.25118864f}, {0, 1.0f / 3.0f, 1.0f}, {0, 0.5f, 1.9952623f}, {0, 1.0f, 15.848932f},
      {0, 1.5f, 125.89254f},  {1, 0.0f, 0.12589253f}, {1, 0.5f, 0.3548134f}, {1, 1.0f, 1.0f},
      {2, 0.0f, 0.1f},        {2, 0.5f, 0.007f},      {2, 1.0f, 0.002f},     {2, 0.25f, 0.01f},
      {2, 0.24f, 0.02f},      {2, 0.05f, 0.04f},      {2, 0.95f, 0.003f},    {3, 0.7f, 0.0f},
      {-1, 0.7f, 0.0f},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParamToSetting(c.index, c.x), c.setting) << c.index << " at " << c.x;
  }
}

TEST(ParameterScales, SettingsBackToNormalisedValues) {
  EXPECT_EQ(SettingToParam(0, 1.0f), 0.33333334f);
  EXPECT_EQ(SettingToParam(0, 0.0f), 0.0f);  // -inf dB clamps to 0
  EXPECT_EQ(SettingToParam(0, 1000.0f), 1.0f);
  EXPECT_EQ(SettingToParam(1, 1.0f), 1.0f);
  EXPECT_EQ(SettingToParam(1, 0.12589253f), 0.0f);
  EXPECT_EQ(SettingToParam(2, 0.007f), 0.5f);
  EXPECT_EQ(SettingToParam(2, 0.002f), 1.0f);
  EXPECT_EQ(SettingToParam(2, 0.01f), 0.3f);
  EXPECT_EQ(SettingToParam(3, 1.0f), 0.0f);
  EXPECT_EQ(GainToDbRange(std::pow(10.0, 0.3), -12.0, 24.0), 0.5);
}

TEST(ParameterScales, SoftnessPositionStaysInTheTable) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float x;
    int32_t position;
  } cases[] = {{nan, kDefaultSoftnessPosition},
               {-nan, kDefaultSoftnessPosition},
               {-inf, 0},
               {inf, 10},
               {-0.05f, 0},
               {1.05f, 10},
               {3.0e38f, 10},
               {-3.0e38f, 0},
               {0.049f, 0},
               {0.05f, 1},
               {0.55f, 6}};
  for (const auto& c : cases) {
    EXPECT_EQ(SoftnessPositionOfParam(c.x), c.position) << c.x;
    EXPECT_EQ(ParamToSetting(2, c.x), SoftnessTable[c.position]) << c.x;
  }
}

TEST(ParameterScales, DisplayValues) {
  EXPECT_NEAR(SettingToDisplay(0, 0.25118864f), -12.0, 1e-5);
  EXPECT_NEAR(SettingToDisplay(1, 0.3548134f), -9.0, 1e-5);
  EXPECT_EQ(SettingToDisplay(0, 1.0f), 0.0);
  EXPECT_LT(SettingToDisplay(1, ParamToSetting(1, 0.9999f)), 0.0);
  for (int32_t p = 0; p < kSoftnessPositions; ++p) {
    EXPECT_EQ(SettingToDisplay(2, SoftnessTable[p]), p - 5);
  }
  EXPECT_EQ(SettingToDisplay(7, 1.0f), 0.0);
}

}  // namespace
