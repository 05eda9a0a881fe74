// SPDX-License-Identifier: MIT
// The state: the effect layer's bytes (those the CLAP plug-in saves), written and read
// through the host's stream in any chunking and from its current position; every
// truncated, foreign or out-of-range stream refused with the values kept; the
// controller's values taken from it. The bypass is the host's, not part of it.
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "Vst3TestSupport.h"

using namespace v3host;

namespace {

std::vector<uint8_t> SavedByClap() {
  std::ifstream in(HG_FIXTURES_DIR "/clap-state-v1.bin", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Vst3State : public Vst3Test {
 protected:
  // The plug-in's values as the controller and a fresh save show them.
  static std::vector<double> Values(TPlugin& plugin) {
    std::vector<double> v;
    for (uint32_t id = 0; id < 4; ++id) {
      v.push_back(plugin.Normalized(id));
    }
    return v;
  }
};

TEST_F(Vst3State, AStateSavedByTheClapPluginLoadsWithItsValues) {
  const std::vector<uint8_t> clap = SavedByClap();
  ASSERT_EQ(clap.size(), 28u);
  auto plugin = Make();
  ASSERT_TRUE(plugin->Valid());
  TStream stream(clap);
  ASSERT_EQ(plugin->SetState(stream), kOk);
  // 13.75 dB, -6.25 dBFS, step +4 as the controller shows them.
  EXPECT_EQ(plugin->Text(kInputGain, plugin->Normalized(kInputGain)), "13.75");
  EXPECT_EQ(plugin->Text(kOutCeiling, plugin->Normalized(kOutCeiling)), "-6.25");
  EXPECT_EQ(plugin->Text(kSoftness, plugin->Normalized(kSoftness)), "4");
  EXPECT_EQ(plugin->Normalized(kBypass), 0.0) << "not in an older state: off";
  EXPECT_EQ(plugin->Text(kHighPass, plugin->Normalized(kHighPass)), "Off") << "a row added later";
  const std::vector<uint8_t> saved = plugin->State();
  ASSERT_GE(saved.size(), clap.size());
  EXPECT_TRUE(std::equal(clap.begin(), clap.end(), saved.begin())) << "the same format";
  // A controller given the state by the host shows the same.
  auto other = Make();
  TStream copy(clap);
  ASSERT_EQ(other->SetComponentState(copy), kOk);
  EXPECT_EQ(Values(*other), Values(*plugin));
}

// What the process calls set is saved, and loads into another instance
// whatever the stream's chunking, from the position the stream is at.
TEST_F(Vst3State, RoundTripsInAnyChunkingFromTheStreamsPosition) {
  auto plugin = Running(48000.0, 2, 64);
  ASSERT_TRUE(plugin->Valid());
  TChanges changes;
  changes.Add(kInputGain, 0, 0.625);
  changes.Add(kOutCeiling, 0, 0.125);
  changes.Add(kSoftness, 0, 0.3);
  changes.Add(kHighPass, 0, 1.0);
  changes.Add(kBypass, 0, 1.0);
  ASSERT_EQ(plugin->Process(plugin->call.Prepare(nullptr, nullptr, 0, 0, &changes)), kOk);
  const std::vector<uint8_t> state = plugin->State();
  ASSERT_GE(state.size(), 28u) << "the CLAP plug-in's format: the three values and any later row";
  for (const int32_t chunk : {1, 3, 7, 1000}) {
    SCOPED_TRACE(chunk);
    // The state behind 5 bytes of something else, as in a preset file.
    std::vector<uint8_t> file = {1, 2, 3, 4, 5};
    file.insert(file.end(), state.begin(), state.end());
    TStream in(file);
    in.position = 5;
    in.chunk = chunk;
    auto loaded = Make();
    ASSERT_EQ(loaded->SetState(in), kOk);
    EXPECT_EQ(in.seeks, 0) << "read where the stream stands";
    EXPECT_EQ(loaded->State(), state);
    EXPECT_EQ(loaded->Normalized(kBypass), 0.0) << "not in the state";
    EXPECT_EQ(loaded->Text(kSoftness, loaded->Normalized(kSoftness)), "-2");
    EXPECT_EQ(loaded->Text(kHighPass, loaded->Normalized(kHighPass)), "On");
    TStream out;
    out.chunk = chunk;
    ASSERT_EQ(loaded->GetState(out), kOk);
    EXPECT_EQ(out.bytes, state);
  }
  TStream failing;
  failing.chunk = 4;
  failing.failAfter = 2;
  EXPECT_EQ(plugin->GetState(failing), kFalse) << "a write that fails half-way";
}

// Every stream that is not a whole state is refused, and neither the processor's nor the
// controller's values move.
TEST_F(Vst3State, EveryTruncatedOrMalformedStreamIsRefused) {
  auto source = Make();
  ASSERT_TRUE(source->Valid());
  TStream clap(SavedByClap());
  ASSERT_EQ(source->SetState(clap), kOk);
  const std::vector<uint8_t> good = source->State();
  std::vector<std::vector<uint8_t>> bad;
  for (size_t n = 0; n < good.size(); ++n) {
    if (n != 28 && n != 32) {  // the first three or four rows: whole states of earlier builds
      bad.emplace_back(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    }
  }
  std::vector<uint8_t> longer = good;
  longer.push_back(0);
  bad.push_back(longer);
  const double over = 24.5, nan = std::nan("");
  const int32_t stepOver = 6;
  const int32_t switchOver = 2;
  const struct {
    size_t at;
    const void* bytes;
    size_t size;
  } edits[] = {{0, "HgCL", 4},     {4, "\x02\0\0\0", 4}, {8, &over, 8},       {16, &nan, 8},
               {24, &stepOver, 4}, {28, &switchOver, 4}, {32, &switchOver, 4}};
  for (const auto& e : edits) {
    std::vector<uint8_t> edited = good;
    std::memcpy(edited.data() + e.at, e.bytes, e.size);  // the tests run little-endian
    bad.push_back(edited);
  }
  auto plugin = Make();
  ASSERT_TRUE(plugin->Valid());
  ASSERT_EQ(plugin->SetNormalized(kInputGain, 0.75), kOk);
  const std::vector<uint8_t> before = plugin->State();
  const std::vector<double> controller = Values(*plugin);
  for (size_t i = 0; i < bad.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "stream " << i << " of " << bad[i].size() << " bytes");
    TStream a(bad[i]);
    EXPECT_EQ(plugin->SetState(a), kFalse);
    TStream b(bad[i]);
    EXPECT_EQ(plugin->SetComponentState(b), kFalse);
    EXPECT_EQ(plugin->State(), before);
    EXPECT_EQ(Values(*plugin), controller);
  }
  TStream failing(good);
  failing.failAfter = 0;
  EXPECT_EQ(plugin->SetState(failing), kFalse) << "a read that fails";
  EXPECT_EQ(plugin->State(), before);
  // The controller keeps no state of its own.
  TStream empty;
  EXPECT_EQ(plugin->ControllerGetState(empty), kOk);
  EXPECT_TRUE(empty.bytes.empty());
  EXPECT_EQ(plugin->ControllerSetState(empty), kOk);
}

}  // namespace
