// SPDX-License-Identifier: MIT
// The parameters as a host's generic editor and automation see them: records, normalised
// values as VST 2 defines them (automation moves between the formats unchanged), plain
// values, and texts that read back as the values they show.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "Vst3TestSupport.h"

using namespace v3host;

namespace {

class Vst3Params : public Vst3Test {};

// The three settings and the high-pass switch first, under the ids of the other formats,
// then any row the effect adds later (its id its index), and the bypass last.
TEST_F(Vst3Params, TheSettingsWithTheirRecordsAndOneBypassLast) {
  auto plugin = Make();
  ASSERT_TRUE(plugin->Valid());
  const int32_t count = plugin->ParamCount();
  ASSERT_GE(count, 6);
  struct TExpected {
    uint32_t id;
    const char* title;
    const char* shortTitle;
    const char* units;
    int32_t steps;
    double defaultNormalized;
    int32_t flags;
  };
  const TExpected settings[] = {
      {kInputGain, "Input Gain", "Gain", "dB", 0, 1.0 / 3.0, kCanAutomate},
      {kOutCeiling, "Out Ceiling", "Ceiling", "dBFS", 0, 1.0, kCanAutomate},
      {kSoftness, "Softness", "Soft", "", 10, 5 * static_cast<double>(0.1f), kCanAutomate},
      {kHighPass, "High-pass 5 Hz", "HP 5 Hz", "", 1, 0.0, kCanAutomate},
      {kTruePeak, "True Peak", "TruePeak", "", 1, 0.0, kCanAutomate},
  };
  const TExpected bypass = {
      kBypass, "Bypass", "Bypass", "", 1, 0.0, kCanAutomate | kIsBypass | kIsList};
  int32_t bypasses = 0;
  for (int32_t index = 0; index < count; ++index) {
    SCOPED_TRACE(index);
    TParamInfo info{};
    ASSERT_EQ(plugin->Param(index, &info), kOk);
    EXPECT_FALSE(plugin->overrun);
    EXPECT_EQ(info.unitId, 0);
    EXPECT_FALSE(info.title.empty());
    EXPECT_GE(info.defaultNormalized, 0.0);
    EXPECT_LE(info.defaultNormalized, 1.0);
    EXPECT_DOUBLE_EQ(plugin->Normalized(info.id), info.defaultNormalized);
    bypasses += (info.flags & kIsBypass) != 0 ? 1 : 0;
    const TExpected* e = index < 5 ? &settings[index] : index == count - 1 ? &bypass : nullptr;
    if (e == nullptr) {
      EXPECT_EQ(info.id, static_cast<uint32_t>(index)) << "a row of the effect's table";
      EXPECT_EQ(info.flags, kCanAutomate);
      continue;
    }
    EXPECT_EQ(info.id, e->id);
    EXPECT_EQ(info.title, e->title);
    EXPECT_EQ(info.shortTitle, e->shortTitle);
    EXPECT_EQ(info.units, e->units);
    EXPECT_EQ(info.stepCount, e->steps);
    EXPECT_DOUBLE_EQ(info.defaultNormalized, e->defaultNormalized);
    EXPECT_EQ(info.flags, e->flags);
  }
  EXPECT_EQ(bypasses, 1) << "one bypass parameter";
  TParamInfo info{};
  EXPECT_EQ(plugin->Param(count, &info), kInvalidArgument);
  EXPECT_EQ(plugin->Param(-1, &info), kInvalidArgument);
}

// Normalised to plain as VST 2 maps its parameters: linear in dB, a step at each tenth
// rounded half away from zero (not the floor(x (n + 1)) of a VST 3 default); and back.
TEST_F(Vst3Params, NormalisedAndPlainValuesAsVst2DefinesThem) {
  auto plugin = Make();
  ASSERT_TRUE(plugin->Valid());
  const struct {
    uint32_t id;
    double normalized, plain;
  } cases[] = {{kInputGain, 0.0, -12.0}, {kInputGain, 0.5, 6.0},    {kInputGain, 1.0, 24.0},
               {kInputGain, 1.5, 24.0},  {kInputGain, -1.0, -12.0}, {kOutCeiling, 0.25, -13.5},
               {kOutCeiling, 1.0, 0.0},  {kSoftness, 0.0, -5.0},    {kSoftness, 0.5, 0.0},
               {kSoftness, 0.84, 3.0},   {kSoftness, 0.85, 4.0},    {kSoftness, 0.549, 0.0},
               {kSoftness, 1.0, 5.0},    {kBypass, 0.49, 0.0},      {kBypass, 0.5, 1.0},
               {kBypass, 1.0, 1.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.id << " at " << c.normalized);
    EXPECT_EQ(plugin->ToPlain(c.id, c.normalized), c.plain);
  }
  for (int32_t step = -5; step <= 5; ++step) {
    const double x = plugin->ToNormalized(kSoftness, step);
    // VST 2's float tenths; the last, a little above 1, is 1.
    EXPECT_EQ(x, std::min(1.0, (step + 5) * static_cast<double>(0.1f)));
    EXPECT_EQ(plugin->ToPlain(kSoftness, x), step);
  }
  EXPECT_EQ(plugin->ToNormalized(kInputGain, 6.0), 0.5);
  EXPECT_EQ(plugin->ToNormalized(kInputGain, 99.0), 1.0);
  EXPECT_EQ(plugin->ToNormalized(kOutCeiling, -40.0), 0.0);
  EXPECT_EQ(plugin->ToNormalized(kBypass, 1.0), 1.0);
}

// The text of a value reads back as a value with the same text, with or without the
// unit; foreign texts are refused; nothing is written past the string's 128 units.
TEST_F(Vst3Params, TextsReadBackAsTheValuesTheyShow) {
  auto plugin = Make();
  ASSERT_TRUE(plugin->Valid());
  const struct {
    uint32_t id;
    double normalized;
    const char* text;
    const char* unit;
  } shown[] = {{kInputGain, 0.0, "-12.00", "dB"},
               {kInputGain, 1.0 / 3.0, "0.00", "dB"},
               {kInputGain, 0.4097, "2.75", "dB"},
               {kInputGain, 1.0, "24.00", "dB"},
               {kOutCeiling, 0.0, "-18.00", "dBFS"},
               {kOutCeiling, 0.94, "-1.08", "dBFS"},
               {kSoftness, 0.0, "-5", ""},
               {kSoftness, 0.8, "3", ""},
               {kSoftness, 1.0, "5", ""},
               {kBypass, 0.0, "Off", ""},
               {kBypass, 0.7, "On", ""}};
  for (const auto& s : shown) {
    SCOPED_TRACE(s.text);
    const std::string text = plugin->Text(s.id, s.normalized);
    EXPECT_EQ(text, s.text);
    for (const std::string& form : {text, text + " " + s.unit, "  " + text}) {
      double value = -1.0;
      ASSERT_EQ(plugin->ValueOf(s.id, ToUtf16(form), &value), kOk) << form;
      EXPECT_EQ(plugin->Text(s.id, value), text) << form;
    }
  }
  double value = 0.25;
  EXPECT_EQ(plugin->ValueOf(kInputGain, u"\u22123.5 dB", &value), kOk) << "a minus sign";
  EXPECT_EQ(plugin->Text(kInputGain, value), "-3.50");
  EXPECT_EQ(plugin->ValueOf(kInputGain, u"-3,5", &value), kOk) << "a decimal comma";
  EXPECT_EQ(plugin->Text(kInputGain, value), "-3.50");
  EXPECT_EQ(plugin->ValueOf(kInputGain, u"99", &value), kOk);
  EXPECT_EQ(value, 1.0) << "clamped to the range";
  for (const std::u16string& bad :
       {std::u16string(u""), std::u16string(u"loud"), std::u16string(u"3 dBFS x"),
        std::u16string(u"\u00e93"), std::u16string(300, u'1')}) {
    value = 0.25;
    EXPECT_EQ(plugin->ValueOf(kInputGain, bad, &value), kFalse);
    EXPECT_EQ(value, 0.25);
  }
  EXPECT_EQ(plugin->ValueOf(kSoftness, u"2 dB", &value), kFalse) << "a unit it does not have";
  EXPECT_EQ(plugin->ValueOf(kBypass, u"ON", &value), kOk);
  EXPECT_EQ(value, 1.0);
  EXPECT_EQ(plugin->ValueOf(kBypass, u"0", &value), kOk);
  EXPECT_EQ(value, 0.0);
  EXPECT_EQ(plugin->ValueOf(kBypass, u"maybe", &value), kFalse);
  EXPECT_EQ(plugin->Text(99, 0.5), "<refused>");
  EXPECT_EQ(plugin->Text(kInputGain, std::nan("")), "<refused>");
  EXPECT_EQ(plugin->ValueOf(99, u"1", &value), kInvalidArgument);
}

// The controller keeps what the host mirrors into it; values outside 0..1 are refused.
TEST_F(Vst3Params, TheControllerKeepsTheValuesTheHostSets) {
  auto plugin = Make();
  ASSERT_TRUE(plugin->Valid());
  EXPECT_EQ(plugin->SetNormalized(kOutCeiling, 0.125), kOk);
  EXPECT_EQ(plugin->Normalized(kOutCeiling), 0.125);
  EXPECT_EQ(plugin->SetNormalized(kBypass, 1.0), kOk);
  EXPECT_EQ(plugin->Normalized(kBypass), 1.0);
  for (double bad : {-0.5, 1.5, std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_EQ(plugin->SetNormalized(kInputGain, bad), kInvalidArgument);
  }
  EXPECT_EQ(plugin->SetNormalized(77, 0.5), kInvalidArgument);
  EXPECT_DOUBLE_EQ(plugin->Normalized(kInputGain), 1.0 / 3.0);
}

}  // namespace
