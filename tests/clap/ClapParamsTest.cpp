// SPDX-License-Identifier: MIT
// The parameters through the params extension: their descriptions, their values as set
// through flush and through events, and the texts both ways, bounded.
#include <cmath>
#include <limits>
#include <string>

#include "ClapTestSupport.h"

using namespace claphost;

namespace {

// Calls the plug-in's params table through TInstance and compares the descriptions, the stored
// values and the texts with tables of expected results. Values go in through Flush or through the
// events of a process call, and are read back with Value. The text tests convert in both
// directions and check that a conversion repeats itself. Where a call should fail, its output is
// preset to a value that no success would give, so a stray write is noticed.
class ClapParamsTest : public ClapTest {};

// Serves both as a bad input and as the mark for "refused" in a table. It compares unequal to
// everything, itself included, so it has to be tested with std::isnan.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

TEST_F(ClapParamsTest, InfosDescribeTheSettings) {
  THost host;
  auto plugin = Make(host);
  ASSERT_EQ(plugin->ParamCount(), 5u);
  const struct {
    uint32_t id;
    const char* name;
    double min, max, def;
    uint32_t flags;
  } expected[] = {{0, "Input Gain", -12.0, 24.0, 0.0, kAutomatable},
                  {1, "Out Ceiling", -18.0, 0.0, 0.0, kAutomatable},
                  {2, "Softness", -5.0, 5.0, 0.0, kAutomatable | kStepped},
                  {3, "High-pass 5 Hz", 0.0, 1.0, 0.0, kAutomatable | kStepped},
                  {4, "True Peak", 0.0, 1.0, 0.0, kAutomatable | kStepped}};
  for (uint32_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    TParamInfo info{};
    ASSERT_TRUE(plugin->Param(i, &info));
    EXPECT_EQ(info.id, expected[i].id);
    EXPECT_EQ(info.name, expected[i].name);
    EXPECT_EQ(info.module, "");
    EXPECT_EQ(info.flags, expected[i].flags);
    EXPECT_EQ(info.cookie, nullptr);
    EXPECT_EQ(info.minValue, expected[i].min);
    EXPECT_EQ(info.maxValue, expected[i].max);
    EXPECT_EQ(info.defaultValue, expected[i].def);
    EXPECT_EQ(plugin->Value(info.id), info.defaultValue);
  }
  TParamInfo info{};
  EXPECT_FALSE(plugin->Param(5, &info));
  const auto getInfo = Get<ParamsGetInfoFn>(plugin->Extension("clap.params"), off::kParamsGetInfo);
  EXPECT_FALSE(getInfo(plugin->Plugin(), 0, nullptr));
  // Neither refused read may touch the output, so the preset 1.0 has to survive both.
  double value = 1.0;
  EXPECT_FALSE(plugin->Value(5, &value));
  EXPECT_FALSE(plugin->Value(kInvalidId, &value));
  EXPECT_EQ(value, 1.0);
  EXPECT_FALSE(plugin->Value(0, nullptr));
}

// Values set through flush (inactive here) are what get_value returns, clamped to the
// range; events of other spaces and types, unknown ids and null entries change nothing.
TEST_F(ClapParamsTest, FlushSetsValuesClampedToTheirRanges) {
  THost host;
  auto plugin = Make(host);
  // Values are clamped, and those of ids 2 to 4 are also rounded to whole steps: 2.5 becomes 3,
  // -2.49 becomes -2, and 0.4 becomes 0. NaN gives the default 0. For ids 0, 2 and 3 the row
  // before it leaves another value, -12 for id 0, so a NaN that was merely skipped would show.
  const struct {
    uint32_t id;
    double sent;
    double kept;
  } cases[] = {{0, 6.5, 6.5},     {0, 99.0, 24.0},  {0, -40.0, -12.0},  {0, kNan, 0.0},
               {1, -3.25, -3.25}, {1, 2.0, 0.0},    {1, -1e300, -18.0}, {2, 3.0, 3.0},
               {2, 2.5, 3.0},     {2, -2.49, -2.0}, {2, 40.0, 5.0},     {2, kNan, 0.0},
               {3, 1.0, 1.0},     {3, 0.4, 0.0},    {3, 0.5, 1.0},      {3, 7.0, 1.0},
               {3, kNan, 0.0},    {4, 1.0, 1.0},    {4, 0.4, 0.0},      {4, kNan, 0.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.id << " <- " << c.sent);
    TEventList events;
    events.AddParam(0, c.id, c.sent);
    plugin->Flush(&events);
    EXPECT_EQ(plugin->Value(c.id), c.kept);
  }
  // The gain stands at 0 from the loop above, and each parameter event here that carries a value
  // sends 7, so one applied by mistake would be visible at the end.
  TEventList ignored;
  ignored.AddParam(0, 0, 7.0, /*space=*/1);
  ignored.AddParam(0, 0, 7.0, 0, kParamMod);
  ignored.AddParam(0, 7, 7.0);
  ignored.AddGesture(0, 0, true);
  ignored.AddParam(0, 0, 7.0);
  // Index 4 is the gain event just added, the only one in the list that would otherwise be valid.
  ignored.NullAt(4);
  // Carries the right space and type, but its stated size of 16 bytes covers the header alone,
  // with no room for an id or a value.
  const unsigned char shortEvent[16] = {16, 0, 0, 0, 0, 0, 0, 0, 0, 0, kParamValue, 0};
  ignored.AddRaw(shortEvent, sizeof shortEvent);
  plugin->Flush(&ignored);
  plugin->Flush(nullptr);
  EXPECT_EQ(plugin->Value(0), 0.0);
  TEventList last;
  last.AddParam(0, 1, -6.0);
  last.AddParam(0, 1, -9.0);
  plugin->Flush(&last);
  EXPECT_EQ(plugin->Value(1), -9.0) << "the last of several";
}

TEST_F(ClapParamsTest, EventsInProcessSetValues) {
  THost host;
  auto plugin = Running(host);
  std::vector<float> buffer(256, 0.25f);
  // The same pointers serve as input and output, so this also runs in place; each channel has 128
  // of the 256 samples. The last event falls on frame 127, the final one of the block.
  float* io[2] = {buffer.data(), buffer.data() + 128};
  TEventList events;
  events.AddParam(0, 0, 12.0);
  events.AddParam(100, 2, -4.0);
  events.AddParam(127, 1, -0.5);
  EXPECT_EQ(plugin->Run(io, io, 2, 128, &events), kContinue);
  EXPECT_EQ(plugin->Value(0), 12.0);
  EXPECT_EQ(plugin->Value(1), -0.5);
  EXPECT_EQ(plugin->Value(2), -4.0);
}

TEST_F(ClapParamsTest, TextsRoundTrip) {
  THost host;
  auto plugin = Make(host);
  // A value that rounds to zero loses its sign, so -0.001 reads "0.00 dB", and stepped values are
  // rounded before they are shown, so 2.6 reads "3".
  const struct {
    uint32_t id;
    double value;
    const char* text;
  } shown[] = {{0, 0.0, "0.00 dB"},     {0, -3.5, "-3.50 dB"}, {0, 24.0, "24.00 dB"},
               {0, -0.001, "0.00 dB"},  {0, 6.006, "6.01 dB"}, {1, -18.0, "-18.00 dBFS"},
               {1, -0.1, "-0.10 dBFS"}, {2, -5.0, "-5"},       {2, 2.6, "3"},
               {2, 0.0, "0"},           {3, 0.0, "Off"},       {3, 1.0, "On"},
               {4, 0.0, "Off"},         {4, 1.0, "On"}};
  for (const auto& s : shown) {
    SCOPED_TRACE(s.text);
    char text[64];
    ASSERT_TRUE(plugin->ValueToText(s.id, s.value, text, sizeof text));
    EXPECT_STREQ(text, s.text);
  }
  // Every value on a fine grid: text -> value -> the same text.
  for (uint32_t id = 0; id < 5; ++id) {
    TParamInfo info{};
    ASSERT_TRUE(plugin->Param(id, &info));
    for (double v = info.minValue; v <= info.maxValue; v += 0.037) {
      char text[64];
      ASSERT_TRUE(plugin->ValueToText(id, v, text, sizeof text));
      double back = kNan;
      ASSERT_TRUE(plugin->TextToValue(id, text, &back)) << text;
      // Two decimals lose at most 0.005, and a whole step at most 0.5; the extra digits of the
      // first bound leave room for floating-point error. Because back starts as NaN, a success
      // that stored nothing fails here too.
      EXPECT_NEAR(back, v, id >= 2 ? 0.5 : 0.0050001) << text;
      char again[64];
      ASSERT_TRUE(plugin->ValueToText(id, back, again, sizeof again));
      EXPECT_STREQ(again, text);
    }
  }
}

TEST_F(ClapParamsTest, TextToValueReadsWhatUsersTypeAndRefusesTheRest) {
  THost host;
  auto plugin = Make(host);
  // Numbers may have spaces around them, a plus sign, a decimal comma or a Unicode minus, and
  // those beyond the range are clamped, so "100" gives 24. The minus is a separate literal because
  // a hex escape would otherwise take in the digit 2 after it. Exponents, foreign units and
  // trailing letters are refused.
  const struct {
    uint32_t id;
    const char* text;
    double value;  // NaN: refused
  } cases[] = {{0, "6", 6.0},
               {0, " -3.57 dB ", -3.57},
               {0, "+1,5", 1.5},
               {0,
                "\xE2\x88\x92"
                "2 db",
                -2.0},
               {0, "100", 24.0},
               {0, ".5", 0.5},
               {1, "-1 dBFS", -1.0},
               {1, "-0.000000000000000000001", -0.0},
               {1, "12345678901234567890123", 0.0},
               {2, "3", 3.0},
               {2, "-1.6", -2.0},
               {0, "", kNan},
               {0, "dB", kNan},
               {0, "abc", kNan},
               {0, "1.2.3", kNan},
               {0, "1e3", kNan},
               {0, "3 dBu", kNan},
               {0, "--3", kNan},
               {2, "2 dB", kNan},
               {1, "nan", kNan},
               {0, "inf", kNan},
               {3, "On", 1.0},
               {3, " off ", 0.0},
               {3, "ON", 1.0},
               {3, "1", 1.0},
               {3, "0", 0.0},
               {3, "onn", kNan},
               {3, "of", kNan},
               {1, "on", kNan},
               {4, "On", 1.0},
               {4, "off", 0.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    double value = 12345.0;
    const bool ok = plugin->TextToValue(c.id, c.text, &value);
    if (std::isnan(c.value)) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(value, 12345.0);
    } else {
      EXPECT_TRUE(ok);
      EXPECT_EQ(value, c.value);
    }
  }
  double value = 0.0;
  EXPECT_FALSE(plugin->TextToValue(5, "1", &value));
  EXPECT_FALSE(plugin->TextToValue(0, nullptr, &value));
  EXPECT_FALSE(plugin->TextToValue(0, "1", nullptr));
}

// The text never passes the capacity: it is written whole with its terminator, or the
// call fails and writes nothing.
TEST_F(ClapParamsTest, ValueToTextStaysWithinTheCapacity) {
  THost host;
  auto plugin = Make(host);
  // The longest text, "-18.00 dBFS", needs 12 bytes with its terminator, "1.00 dB" needs 8 and
  // "-5" needs 3, so capacities 0 to 15 lie on both sides of each limit.
  for (uint32_t capacity = 0; capacity < 16; ++capacity) {
    for (const auto& [id, value] :
         {std::pair{1u, -18.0}, std::pair{0u, 1.0}, std::pair{2u, -5.0}}) {
      char buffer[32];
      std::memset(buffer, kMarker, sizeof buffer);
      const bool ok = plugin->ValueToText(id, value, buffer, capacity);
      size_t written = 0;
      for (size_t i = 0; i < sizeof buffer; ++i) {
        // Ends as the position after the last changed byte, so a write beyond the capacity is
        // found even if bytes before it were skipped. The 32-byte buffer keeps such a write inside
        // the array.
        written = buffer[i] != kMarker ? i + 1 : written;
      }
      EXPECT_LE(written, capacity);
      if (ok) {
        EXPECT_NE(std::memchr(buffer, '\0', capacity), nullptr);
      } else {
        EXPECT_EQ(written, 0u) << id << " at capacity " << capacity;
      }
    }
  }
  char buffer[32];
  // Flush would clamp 25 to 24, but the text conversion refuses it.
  EXPECT_FALSE(plugin->ValueToText(0, 25.0, buffer, sizeof buffer)) << "out of range";
  EXPECT_FALSE(plugin->ValueToText(0, kNan, buffer, sizeof buffer));
  EXPECT_FALSE(plugin->ValueToText(9, 0.0, buffer, sizeof buffer));
  EXPECT_FALSE(plugin->ValueToText(0, 0.0, nullptr, 32));
}

}  // namespace
