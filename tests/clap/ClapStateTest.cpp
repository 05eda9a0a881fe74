// SPDX-License-Identifier: MIT
// The state extension: save and load of the values through streams that move a few
// bytes at a time or fail, a state of an earlier build (three values) loading, and the
// refusal of every stream that is not a state of the format, with the values kept.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <vector>

#include "ClapTestSupport.h"

using namespace claphost;

namespace {

class ClapStateTest : public ClapTest {};

void SetValues(TInstance& plugin, double gain, double ceiling, double step, double highPass,
               double truePeak) {
  TEventList events;
  events.AddParam(0, 0, gain);
  events.AddParam(0, 1, ceiling);
  events.AddParam(0, 2, step);
  events.AddParam(0, 3, highPass);
  events.AddParam(0, 4, truePeak);
  plugin.Flush(&events);
}

std::vector<double> Values(const TInstance& plugin) {
  return {plugin.Value(0), plugin.Value(1), plugin.Value(2), plugin.Value(3), plugin.Value(4)};
}

// Writes the bits of v least significant byte first, whatever the machine's own order. 24.5 has
// the bits 0x4038800000000000 and so becomes 00 00 00 00 00 80 38 40. The caller keeps at + 8
// within the vector.
void PutDouble(std::vector<uint8_t>& bytes, size_t at, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  for (int i = 0; i < 8; ++i) {
    bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(bits >> (8 * i));
  }
}

TEST_F(ClapStateTest, SaveLoadSaveGivesTheSameBytes) {
  THost host;
  auto source = Make(host);
  SetValues(*source, 7.25, -2.5, -3.0, 1.0, 1.0);
  TOutStream trickle;
  trickle.chunk = 1;  // one byte a call
  ASSERT_TRUE(source->Save(trickle));
  const std::vector<uint8_t> saved = trickle.bytes;
  ASSERT_EQ(saved.size(), 36u);
  EXPECT_EQ(std::memcmp(saved.data(), "HgCl\x01\0\0\0", 8), 0) << "magic and version 1";

  for (const char* id : {kStereoId, kMonoId}) {
    THost other;
    auto target = Make(other, id);
    TInStream in(saved);
    in.chunk = 3;
    ASSERT_TRUE(target->Load(in));
    EXPECT_EQ(Values(*target), (std::vector<double>{7.25, -2.5, -3.0, 1.0, 1.0}));
    EXPECT_EQ(other.paramsRescans.load(), 1) << "the host is asked to read the values anew";
    EXPECT_EQ(target->SavedState(), saved);
  }
  // Loaded while processing: the values apply at once.
  THost running;
  auto active = Running(running);
  TInStream in(saved);
  ASSERT_TRUE(active->Load(in));
  EXPECT_EQ(Values(*active), (std::vector<double>{7.25, -2.5, -3.0, 1.0, 1.0}));
}

// A state an earlier build of the plug-in saved (mono; 13.75 dB, -6.25 dBFS, +4; no
// high-pass row yet) loads in both plug-ins, the high-pass and true-peak switches at their
// defaults (off), and is saved again byte for byte, with those rows after it.
TEST_F(ClapStateTest, AStateSavedByAnEarlierBuildLoadsUnchanged) {
  std::ifstream file(HG_FIXTURES_DIR "/clap-state-v1.bin", std::ios::binary);
  const std::vector<uint8_t> saved{std::istreambuf_iterator<char>(file),
                                   std::istreambuf_iterator<char>()};
  ASSERT_EQ(saved.size(), 28u);
  for (const char* id : {kStereoId, kMonoId}) {
    THost host;
    auto plugin = Make(host, id);
    TInStream in(saved);
    in.chunk = 5;
    ASSERT_TRUE(plugin->Load(in)) << id;
    EXPECT_EQ(Values(*plugin), (std::vector<double>{13.75, -6.25, 4.0, 0.0, 0.0})) << id;
    std::vector<uint8_t> extended = saved;
    extended.insert(extended.end(), {0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(plugin->SavedState(), extended) << id;
  }
}

TEST_F(ClapStateTest, SaveFailsWithTheStream) {
  THost host;
  auto plugin = Make(host);
  for (const auto& [failAfter, failure] : {std::pair{0, int64_t{-1}}, std::pair{3, int64_t{-1}},
                                           std::pair{0, int64_t{0}}, std::pair{5, int64_t{0}}}) {
    TOutStream out;
    out.chunk = 4;
    out.failAfter = failAfter;
    out.failure = failure;
    EXPECT_FALSE(plugin->Save(out)) << failAfter << " " << failure;
  }
  const auto save = Get<StateFn>(plugin->Extension("clap.state"), off::kStateSave);
  EXPECT_FALSE(save(plugin->Plugin(), nullptr));
}

TEST_F(ClapStateTest, MalformedStreamsAreRefusedWithTheValuesKept) {
  THost host;
  auto plugin = Make(host);
  SetValues(*plugin, -4.0, -6.0, 2.0, 1.0, 1.0);
  const std::vector<uint8_t> good = plugin->SavedState();
  ASSERT_EQ(good.size(), 36u);
  const double nan = std::numeric_limits<double>::quiet_NaN();

  struct TCase {
    const char* what;
    std::vector<uint8_t> bytes;
    int32_t failAfter;
  };
  std::vector<TCase> cases;
  cases.push_back({"empty", {}, -1});
  for (size_t n = 1; n < good.size(); ++n) {
    // 28 and 32 bytes end after the third and fourth rows: states of earlier builds,
    // which load (above).
    if (n != 28 && n != 32) {
      cases.push_back({"truncated", std::vector<uint8_t>(good.begin(), good.begin() + n), -1});
    }
  }
  auto longer = good;
  longer.push_back(0);
  cases.push_back({"a byte too many", longer, -1});
  auto magic = good;
  magic[0] = 'h';
  cases.push_back({"wrong magic", magic, -1});
  auto version = good;
  version[4] = 2;
  cases.push_back({"version 2", version, -1});
  auto version0 = good;
  version0[4] = 0;
  cases.push_back({"version 0", version0, -1});
  auto nanGain = good;
  PutDouble(nanGain, 8, nan);
  cases.push_back({"NaN gain", nanGain, -1});
  auto loud = good;
  PutDouble(loud, 8, 24.5);
  cases.push_back({"gain above range", loud, -1});
  auto ceiling = good;
  PutDouble(ceiling, 16, 0.5);
  cases.push_back({"ceiling above 0 dBFS", ceiling, -1});
  auto step = good;
  step[24] = 6;
  cases.push_back({"step 6", step, -1});
  auto negative = good;
  negative[24] = 0xFA;  // -6
  negative[25] = negative[26] = negative[27] = 0xFF;
  cases.push_back({"step -6", negative, -1});
  auto highPass = good;
  highPass[28] = 2;
  cases.push_back({"high-pass 2", highPass, -1});
  auto highPassNegative = good;
  highPassNegative[28] = highPassNegative[29] = highPassNegative[30] = highPassNegative[31] = 0xFF;
  cases.push_back({"high-pass -1", highPassNegative, -1});
  auto truePeak = good;
  truePeak[32] = 2;
  cases.push_back({"true peak 2", truePeak, -1});
  cases.push_back({"read error at once", good, 0});
  cases.push_back({"read error midway", good, 2});

  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.what << " (" << c.bytes.size() << " bytes)");
    TInStream in(c.bytes);
    in.chunk = 5;
    in.failAfter = c.failAfter;
    EXPECT_FALSE(plugin->Load(in));
    EXPECT_EQ(Values(*plugin), (std::vector<double>{-4.0, -6.0, 2.0, 1.0, 1.0}));
  }
  EXPECT_EQ(host.paramsRescans.load(), 0);
  const auto load = Get<StateFn>(plugin->Extension("clap.state"), off::kStateLoad);
  EXPECT_FALSE(load(plugin->Plugin(), nullptr));
  // Edges of the ranges are values of the format.
  auto edges = good;
  PutDouble(edges, 8, -12.0);
  PutDouble(edges, 16, -18.0);
  edges[24] = 5;
  edges[28] = 0;
  edges[32] = 0;
  TInStream in(edges);
  EXPECT_TRUE(plugin->Load(in));
  EXPECT_EQ(Values(*plugin), (std::vector<double>{-12.0, -18.0, 5.0, 0.0, 0.0}));
}

}  // namespace
