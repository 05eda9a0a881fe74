// SPDX-License-Identifier: MIT
// The parameter table: its rows against the scales, the conversions every front end
// uses (to the engine, to and from VST 2's normalised values, to and from text).
#include "EffectParameters.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>

#include "SettingScales.h"
#include "TestRng.h"

namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(EffectParameters, RowsAreWellFormedAndFindableBySymbol) {
  std::set<std::string> symbols;
  for (uint32_t id = 0; id < kEffectParamCount; ++id) {
    SCOPED_TRACE(id);
    const TEffectParam* p = EffectParamAt(id);
    ASSERT_NE(p, nullptr);
    const std::string symbol = p->symbol;
    ASSERT_FALSE(symbol.empty());
    EXPECT_TRUE(std::islower(static_cast<unsigned char>(symbol[0])));
    for (char c : symbol) {
      EXPECT_TRUE(std::islower(static_cast<unsigned char>(c)) ||
                  std::isdigit(static_cast<unsigned char>(c)) || c == '_')
          << symbol;
    }
    EXPECT_TRUE(symbols.insert(symbol).second) << "symbols are unique";
    uint32_t found = 99;
    EXPECT_TRUE(EffectParamOfSymbol(p->symbol, &found));
    EXPECT_EQ(found, id);
    EXPECT_LE(std::strlen(p->shortName), 8u);
    EXPECT_LE(std::strlen(p->shortUnit), 2u);
    EXPECT_LT(p->minValue, p->maxValue);
    EXPECT_TRUE(p->defaultValue >= p->minValue && p->defaultValue <= p->maxValue);
    if (p->stepCount != 0) {
      EXPECT_EQ(p->stepCount, p->maxValue - p->minValue);
      EXPECT_EQ(p->defaultValue, std::round(p->defaultValue));
    }
    EXPECT_EQ(id < kFirstParamCount, p->inVst2) << "VST 2 keeps exactly its three";
  }
  EXPECT_EQ(EffectParamAt(kEffectParamCount), nullptr);
  uint32_t untouched = 7;
  EXPECT_FALSE(EffectParamOfSymbol("Input_Gain", &untouched));
  EXPECT_FALSE(EffectParamOfSymbol(nullptr, &untouched));
  EXPECT_EQ(untouched, 7u);
}

// The published names, ranges and ids: what hosts, saved projects and states refer to.
TEST(EffectParameters, TheThreeFirstRowsStayAsPublished) {
  const struct {
    const char* symbol;
    const char* name;
    const char* unit;
    double min, max, def;
    int32_t steps;
  } expected[] = {{"input_gain", "Input Gain", "dB", -12.0, 24.0, 0.0, 0},
                  {"out_ceiling", "Out Ceiling", "dBFS", -18.0, 0.0, 0.0, 0},
                  {"softness", "Softness", "", -5.0, 5.0, 0.0, 10}};
  for (uint32_t id = 0; id < 3; ++id) {
    const TEffectParam& p = *EffectParamAt(id);
    EXPECT_STREQ(p.symbol, expected[id].symbol);
    EXPECT_STREQ(p.name, expected[id].name);
    EXPECT_STREQ(p.unit, expected[id].unit);
    EXPECT_EQ(p.minValue, expected[id].min);
    EXPECT_EQ(p.maxValue, expected[id].max);
    EXPECT_EQ(p.defaultValue, expected[id].def);
    EXPECT_EQ(p.stepCount, expected[id].steps);
  }
}

// Clamped to the range, NaN the default, a step rounded half away from zero; the engine
// setting is the scales' for the same value, so every front end meets at the same float.
TEST(EffectParameters, PlainValuesClampAndGiveTheScalesSettings) {
  const struct {
    uint32_t id;
    double in, out;
  } cases[] = {{0, 6.5, 6.5},   {0, 99.0, 24.0},  {0, -kInf, -12.0}, {0, kNan, 0.0},
               {1, -3.0, -3.0}, {1, 1.0, 0.0},    {1, -40.0, -18.0}, {2, 2.5, 3.0},
               {2, -2.5, -3.0}, {2, -2.49, -2.0}, {2, 40.0, 5.0},    {2, kNan, 0.0},
               {2, 1e300, 5.0}, {9, 1.0, 0.0}};
  for (const auto& c : cases) {
    EXPECT_EQ(ClampPlain(c.id, c.in), c.out) << c.id << " " << c.in;
  }
  hgtest::TRng rng(23);
  for (int i = 0; i < 20000; ++i) {
    const double v = -50.0 + 100.0 * rng.Unit();
    EXPECT_EQ(SettingOfPlain(kParamInputGain, v), InputGainOfDb(v)) << v;
    EXPECT_EQ(SettingOfPlain(kParamOutCeiling, v), OutCeilingOfDb(v)) << v;
    EXPECT_EQ(SettingOfPlain(kParamSoftness, v / 5.0), SoftnessOfStep(SoftnessStepOf(v / 5.0)));
  }
  EXPECT_EQ(SettingOfPlain(9, 1.0), 0.0f);
  // The engine settings read back as the values they were made from.
  for (int32_t step = -5; step <= 5; ++step) {
    const TEffectParam& p = *EffectParamAt(kParamSoftness);
    EXPECT_EQ(p.ofSetting(p.toSetting(step)), step);
  }
  const TEffectParam& gain = *EffectParamAt(kParamInputGain);
  EXPECT_NEAR(gain.ofSetting(gain.toSetting(-7.25)), -7.25, 1e-6);
}

// VST 2's normalised values: linear in dB over a continuous range, not clamped outside
// 0..1; a step at every tenth, rounded half away from zero and clamped; and back.
TEST(EffectParameters, NormalisedValuesAsVst2DefinesThem) {
  const struct {
    uint32_t id;
    float x;
    double plain;
  } cases[] = {{0, 0.0f, -12.0}, {0, 1.0f, 24.0},  {0, 0.5f, 6.0},         {0, 1.5f, 42.0},
               {1, 0.0f, -18.0}, {1, 1.0f, 0.0},   {1, 0.25f, -13.5},      {2, 0.0f, -5.0},
               {2, 0.5f, 0.0},   {2, 0.55f, 1.0},  {2, 0.549f, 0.0},       {2, 1.0f, 5.0},
               {2, 2.0f, 5.0},   {2, -0.3f, -5.0}, {2, std::nanf(""), 0.0}};
  for (const auto& c : cases) {
    EXPECT_EQ(PlainOfNormalised(c.id, c.x), c.plain) << c.id << " " << c.x;
  }
  EXPECT_EQ(NormalisedOfPlain(0, 24.0), 1.0);
  EXPECT_EQ(NormalisedOfPlain(0, 30.0), 1.0);
  EXPECT_EQ(NormalisedOfPlain(1, -9.0), 0.5);
  EXPECT_EQ(NormalisedOfPlain(1, -40.0), 0.0);
  EXPECT_TRUE(std::isnan(NormalisedOfPlain(0, kNan)));
  EXPECT_EQ(static_cast<float>(NormalisedOfPlain(2, 0.0)), 0.5f);
  EXPECT_EQ(static_cast<float>(NormalisedOfPlain(2, 3.0)), 0.8f);
  EXPECT_EQ(NormalisedOfPlain(9, 1.0), 0.0);
  // Every step survives the trip through its normalised value as a float.
  for (int32_t step = -5; step <= 5; ++step) {
    const float x = static_cast<float>(NormalisedOfPlain(kParamSoftness, step));
    EXPECT_EQ(PlainOfNormalised(kParamSoftness, x), step);
  }
}

TEST(EffectParameters, TextsAreLocaleFreeBoundedAndReadBack) {
  const struct {
    uint32_t id;
    double plain;
    bool withUnit;
    const char* text;
  } shown[] = {{0, -3.5, true, "-3.50 dB"},   {0, 24.0, true, "24.00 dB"},
               {1, -1.0, true, "-1.00 dBFS"}, {1, -1.0, false, "-1.00"},
               {0, -0.004, true, "0.00 dB"},  {0, 7.125, false, "7.13"},
               {2, -2.0, true, "-2"},         {2, 5.0, false, "5"}};
  for (const auto& c : shown) {
    char text[32];
    ASSERT_TRUE(FormatPlain(c.id, c.plain, c.withUnit, text, sizeof text)) << c.text;
    EXPECT_STREQ(text, c.text);
    double back = kNan;
    ASSERT_TRUE(ParsePlain(c.id, text, &back)) << text;
    EXPECT_NEAR(back, c.plain, 0.005) << text;
  }
  char small[9];
  std::memset(small, 'x', sizeof small);
  EXPECT_FALSE(FormatPlain(1, -18.0, true, small, sizeof small)) << "-18.00 dBFS needs 12";
  EXPECT_EQ(small[0], 'x');
  EXPECT_TRUE(FormatPlain(1, -18.0, false, small, 7));
  EXPECT_STREQ(small, "-18.00");
  for (double bad : {kNan, kInf, 24.5, -12.01}) {
    EXPECT_FALSE(FormatPlain(0, bad, true, small, sizeof small)) << bad;
  }
  EXPECT_FALSE(FormatPlain(9, 0.0, true, small, sizeof small));

  const struct {
    uint32_t id;
    const char* text;
    double plain;  // NaN: refused
  } read[] = {{0, " -3,25 db ", -3.25},
              {0,
               "\xE2\x88\x92"
               "6 dB",
               -6.0},
              {0, "+99", 24.0},
              {1, "-2.5 DBFS", -2.5},
              {2, "2.5", 3.0},
              {2, " -1 ", -1.0},
              {0, "", kNan},
              {0, "dB", kNan},
              {0, "1e3", kNan},
              {0, "3 dBu", kNan},
              {2, "2 dB", kNan},
              {1, "nan", kNan},
              {9, "1", kNan}};
  for (const auto& c : read) {
    double value = 123.0;
    const bool ok = ParsePlain(c.id, c.text, &value);
    if (std::isnan(c.plain)) {
      EXPECT_FALSE(ok) << c.text;
      EXPECT_EQ(value, 123.0) << c.text;
    } else {
      EXPECT_TRUE(ok) << c.text;
      EXPECT_EQ(value, c.plain) << c.text;
    }
  }
}

}  // namespace
