// SPDX-License-Identifier: MIT
// The three parameters and the bank of sixteen programs as a host sees them: values
// through the record's setParameter and getParameter, names, labels and display texts
// through the dispatcher into marker-filled buffers.
#include <cmath>
#include <limits>
#include <string>

#include "VstTestHost.h"

using namespace vsthost;

namespace {

// Sends values through SetParameter and observes them twice: as a display text and as the number
// from GetParameter. For the two gains the text follows the stored level even outside 0 to 1,
// while the read-back is clamped to that range; the third parameter is rounded to one of 11
// positions. Settings and names belong to the program selected by kSetProgram, so the order of
// selecting and setting matters. A new effect starts in program 0 with default settings.
class VstParameterTest : public VstHostTest {};

TEST_F(VstParameterTest, NewEffect) {
  TScriptedHost host;
  TPlugin plugin(host);
  // The defaults are 0 dB, 0 dB and step 0: (0 + 12) / 36 = 1/3, (0 + 18) / 18 = 1, and position 5
  // of 10 = 0.5.
  EXPECT_EQ(plugin.GetParameter(0), 0.33333334f);
  EXPECT_EQ(plugin.GetParameter(1), 1.0f);
  EXPECT_EQ(plugin.GetParameter(2), 0.5f);

  struct TTexts {
    const char* name;
    // Includes the terminator: the 10 characters of "Input Gain" take 11 bytes.
    int32_t nameBytes;
    const char* label;
    const char* display;
  };
  const TTexts expected[3] = {{"Input Gain", 11, "dB", "0.00"},
                              {"Out Ceiling", 12, "dB", "0.00"},
                              {"Softness", 9, "", "0"}};
  for (int32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(expected[i].name);
    const TWrittenText name = plugin.Text(kGetParamName, i);
    EXPECT_EQ(name.text, expected[i].name);
    EXPECT_EQ(name.bytes, expected[i].nameBytes);
    const TWrittenText label = plugin.Text(kGetParamLabel, i);
    EXPECT_EQ(label.text, expected[i].label);
    // An empty label still writes its terminator, so Softness expects 1 byte, not 0.
    EXPECT_EQ(label.bytes, static_cast<int32_t>(std::strlen(expected[i].label)) + 1);
    const TWrittenText display = plugin.Text(kGetParamDisplay, i);
    EXPECT_EQ(display.text, expected[i].display);
    EXPECT_EQ(display.bytes, static_cast<int32_t>(std::strlen(expected[i].display)) + 1);
  }

  EXPECT_EQ(plugin.Dispatch(kGetProgram), 0);
  for (int32_t p = 0; p < 16; ++p) {
    plugin.Dispatch(kSetProgram, 0, p);
    const TWrittenText name = plugin.Text(kGetProgramName);
    EXPECT_EQ(name.text, "Init") << "program " << p;
    EXPECT_EQ(name.bytes, 5);
  }
}

// One setParameter on a new effect and what the host sees afterwards.
struct TScalePoint {
  int32_t index;
  float value;
  const char* display;
  float readBack;  // getParameter afterwards; NaN: checked only to lie within 0 to 1
};

// NaN equals nothing, itself included, so the test recognises this mark with isnan and not with
// ==.
constexpr float kAny = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Parameter 0 shows -12 + 36x dB and parameter 1 shows -18 + 18x dB, so 0.5 gives 6.00 and -9.00.
// The text comes from the gain as a float holds it: at -24.6 the formula gives -897.60, but the
// gain rounds to about 1.4e-45, which is -897.07 dB. A ceiling of 0.9999 is -0.0018 dB and keeps
// its minus sign. Parameter 2 takes position round(10x) and shows the position minus 5.
const TScalePoint kScalePoints[] = {
    {0, 0.0f, "-12.00", 0.0f},
    {0, 1.0f / 3.0f, "0.00", 0.33333334f},
    {0, 0.5f, "6.00", 0.5f},
    {0, 1.0f, "24.00", 1.0f},
    {0, 1.5f, "42.00", 1.0f},      // not clamped: 10^2.1
    {0, -24.6f, "-897.07", 0.0f},  // the smallest gain a float holds: widest text
    {0, -1.0e30f, "-inf", 0.0f},   // gain 0
    {0, 1.0e30f, "inf", 1.0f},     // gain infinite
    {1, 0.0f, "-18.00", 0.0f},
    {1, 0.5f, "-9.00", 0.5f},
    {1, 1.0f, "0.00", 1.0f},
    {1, 0.9999f, "-0.00", kAny},
    {1, -kInf, "-inf", 0.0f},
    {2, 0.0f, "-5", 0.0f},
    {2, 0.5f, "0", 0.5f},
    {2, 1.0f, "5", 1.0f},
    {2, 0.25f, "-2", 0.3f},  // 2.5 rounds away from zero: position 3
    {2, 0.24f, "-3", 0.2f},
    {2, 0.05f, "-4", 0.1f},        // just above 0.05: position 1
    {2, 0.95f, "4", 0.90000004f},  // just below 0.95: position 9 (9 x 0.1f)
    {2, -0.04f, "-5", 0.0f},       // 10 x = -0.4 rounds to 0
    // Outside 0 to 1 the position is clamped to the table; NaN stores nothing.
    {2, -0.05f, "-5", 0.0f},
    {2, -3.0f, "-5", 0.0f},
    {2, 1.05f, "5", 1.0f},
    {2, 1.0e30f, "5", 1.0f},
    {2, -kInf, "-5", 0.0f},
    {2, kInf, "5", 1.0f},
    {0, std::numeric_limits<float>::quiet_NaN(), "0.00", 0.33333334f},
    {1, std::numeric_limits<float>::quiet_NaN(), "0.00", 1.0f},
    {2, std::numeric_limits<float>::quiet_NaN(), "0", 0.5f},
};

TEST_F(VstParameterTest, ScalePointsAsTheHostSeesThem) {
  for (const TScalePoint& c : kScalePoints) {
    SCOPED_TRACE(::testing::Message() << "index " << c.index << " value " << c.value);
    // A new effect for each row keeps the defaults below valid and lets the NaN rows expect the
    // starting values.
    TScriptedHost host;
    TPlugin plugin(host);
    plugin.SetParameter(c.index, c.value);
    const TWrittenText display = plugin.Text(kGetParamDisplay, c.index);
    EXPECT_EQ(display.text, c.display);
    EXPECT_EQ(display.bytes, static_cast<int32_t>(std::strlen(c.display)) + 1);
    // The widest text, "-897.07", has 7 characters and a terminator.
    EXPECT_LE(display.bytes, 8);
    const float back = plugin.GetParameter(c.index);
    if (std::isnan(c.readBack)) {
      EXPECT_GE(back, 0.0f);
      EXPECT_LE(back, 1.0f);
    } else {
      EXPECT_EQ(back, c.readBack);
    }
    // The other two parameters are untouched.
    const float defaults[3] = {0.33333334f, 1.0f, 0.5f};
    for (int32_t other = 0; other < 3; ++other) {
      if (other != c.index) {
        EXPECT_EQ(plugin.GetParameter(other), defaults[other]) << "parameter " << other;
      }
    }
  }
}

TEST_F(VstParameterTest, DisplayOfAnyGainFitsEightBytes) {
  TScriptedHost host;
  TPlugin plugin(host);
  for (int32_t index : {0, 1}) {
    // The sweep goes far beyond 0 to 1. On parameter 0, -30 means -1092 dB, where the gain is 0
    // and the text "-inf"; near 30 the gain exceeds what a float holds and the text is "inf".
    for (float x = -30.0f; x <= 30.0f; x += 0.37f) {
      plugin.SetParameter(index, x);
      const TWrittenText display = plugin.Text(kGetParamDisplay, index);
      ASSERT_GE(display.bytes, 2) << x;
      ASSERT_LE(display.bytes, 8) << x;
      ASSERT_EQ(display.bytes, static_cast<int32_t>(display.text.size()) + 1) << x;
    }
  }
}

TEST_F(VstParameterTest, SoftnessRoundTripKeepsThePosition) {
  TScriptedHost host;
  TPlugin plugin(host);
  for (int32_t p = 0; p <= 10; ++p) {
    // Multiplied in double and rounded once to float: position 9 gives 0.90000004f, whereas the
    // literal 0.9f is about 0.89999998.
    const float expected = static_cast<float>(p * static_cast<double>(0.1f));
    // From just above p - 0.5 to just below p + 0.5, all select position p.
    for (double offset : {-0.45, -0.2, 0.0, 0.2, 0.45}) {
      // At both ends x can leave 0 to 1 and must still select the end position: -0.045 gives
      // position 0 and 1.045 gives position 10.
      const float x = static_cast<float>((p + offset) / 10.0);
      SCOPED_TRACE(::testing::Message() << "position " << p << " from " << x);
      plugin.SetParameter(2, x);
      const float v = plugin.GetParameter(2);
      EXPECT_EQ(v, expected);
      EXPECT_EQ(plugin.Display(2), std::to_string(p - 5));
      // Writing back the value just read must not move the position, as when a host restores a
      // saved setting.
      plugin.SetParameter(2, v);
      EXPECT_EQ(plugin.GetParameter(2), v);
      EXPECT_EQ(plugin.Display(2), std::to_string(p - 5));
    }
  }
}

TEST_F(VstParameterTest, UnknownIndexChangesAndWritesNothing) {
  TScriptedHost host;
  TPlugin plugin(host);
  // A value other than the default, so that a reset to defaults would also count as a change.
  plugin.SetParameter(0, 0.8f);
  const float before[3] = {plugin.GetParameter(0), plugin.GetParameter(1), plugin.GetParameter(2)};
  for (int32_t index : {3, -1, 1000}) {
    SCOPED_TRACE(index);
    plugin.SetParameter(index, 0.7f);
    EXPECT_EQ(plugin.GetParameter(index), 0.0f);
    for (int32_t i = 0; i < 3; ++i) {
      EXPECT_EQ(plugin.GetParameter(i), before[i]);
    }
    for (int32_t opcode : {kGetParamName, kGetParamLabel, kGetParamDisplay}) {
      // Zero bytes means not even a terminator, unlike a valid but empty label, which takes 1.
      EXPECT_EQ(plugin.Text(opcode, index).bytes, 0) << "opcode " << opcode;
    }
  }
}

TEST_F(VstParameterTest, EachProgramKeepsItsOwnSettings) {
  TScriptedHost host;
  TPlugin plugin(host);
  plugin.SetParameter(0, 1.0f);
  EXPECT_EQ(plugin.Display(0), "24.00");

  plugin.Dispatch(kSetProgram, 0, 5);
  EXPECT_EQ(plugin.Dispatch(kGetProgram), 5);
  // The gain set above went to program 0, which was current then, so program 5 still has the
  // default.
  EXPECT_EQ(plugin.GetParameter(0), 0.33333334f);
  plugin.SetParameter(1, 0.5f);
  plugin.SetParameter(2, 0.0f);

  plugin.Dispatch(kSetProgram, 0, 0);
  EXPECT_EQ(plugin.GetParameter(0), 1.0f);
  EXPECT_EQ(plugin.GetParameter(1), 1.0f);
  EXPECT_EQ(plugin.GetParameter(2), 0.5f);

  // A number outside 0 to 15 is ignored, not clamped: 16 would otherwise select program 15.
  for (intptr_t outside : {16, -1, 1000, -1000}) {
    plugin.Dispatch(kSetProgram, 0, outside);
    EXPECT_EQ(plugin.Dispatch(kGetProgram), 0) << outside;
    EXPECT_EQ(plugin.GetParameter(0), 1.0f) << outside;
  }

  plugin.Dispatch(kSetProgram, 0, 5);
  // Program 5 returns with its own edits: -18 + 18 x 0.5 = -9, and position 0 shows as -5.
  EXPECT_EQ(plugin.Display(0), "0.00");
  EXPECT_EQ(plugin.Display(1), "-9.00");
  EXPECT_EQ(plugin.Display(2), "-5");

  // Suspend and resume touch no program.
  plugin.Resume();
  plugin.Suspend();
  EXPECT_EQ(plugin.Dispatch(kGetProgram), 5);
  EXPECT_EQ(plugin.Display(1), "-9.00");
}

TEST_F(VstParameterTest, ProgramNamesAreBounded) {
  TScriptedHost host;
  TPlugin plugin(host);
  struct TNameCase {
    std::string given;
    std::string kept;
  };
  const std::string forty = "0123456789abcdefghijABCDEFGHIJ0123456789";
  // At most 31 characters are kept, which fill 32 bytes with the terminator: 31 pass whole, 32
  // lose one and 40 lose nine. The rows rename the same program in turn, so each name must fully
  // replace the one before.
  const TNameCase cases[] = {
      {"Drums", "Drums"},
      {"", ""},
      {forty.substr(0, 31), forty.substr(0, 31)},
      {forty.substr(0, 32), forty.substr(0, 31)},
      {forty, forty.substr(0, 31)},
  };
  for (const TNameCase& c : cases) {
    SCOPED_TRACE(c.given);
    std::string text = c.given;
    plugin.Dispatch(kSetProgramName, 0, 0, text.data());
    const TWrittenText name = plugin.Text(kGetProgramName);
    EXPECT_EQ(name.text, c.kept);
    EXPECT_EQ(name.bytes, static_cast<int32_t>(c.kept.size()) + 1);
    EXPECT_LE(name.bytes, 32);
  }
  // Names belong to their program.
  std::string drums = "Drums";
  // The rows above renamed program 0, so this part uses programs 3 and 4, whose names are still
  // untouched.
  plugin.Dispatch(kSetProgram, 0, 3);
  plugin.Dispatch(kSetProgramName, 0, 0, drums.data());
  plugin.Dispatch(kSetProgram, 0, 4);
  EXPECT_EQ(plugin.Text(kGetProgramName).text, "Init");
  plugin.Dispatch(kSetProgram, 0, 3);
  EXPECT_EQ(plugin.Text(kGetProgramName).text, "Drums");
}

}  // namespace
