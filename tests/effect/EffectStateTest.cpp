// SPDX-License-Identifier: MIT
// The saved state: a state the CLAP plug-in saved before the effect layer existed loads
// and saves again to the same bytes; malformed states are refused whole.
#include "EffectState.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <vector>

#include "TEffect.h"

namespace {

// Saved by the CLAP mono plug-in with Input Gain 13.75 dB, Out Ceiling -6.25 dBFS and
// Softness +4.
std::vector<uint8_t> SavedByClap() {
  std::ifstream in(HG_FIXTURES_DIR "/clap-state-v1.bin", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> Saved(const TEffect& effect) {
  std::vector<uint8_t> bytes(kMaxEffectStateSize);
  bytes.resize(effect.SaveState(bytes.data(), bytes.size()));
  return bytes;
}

void PutBytes(std::vector<uint8_t>& bytes, size_t at, const void* v, size_t size) {
  std::memcpy(bytes.data() + at, v, size);  // the tests run little-endian
}

TEST(EffectState, AStateSavedByTheClapPluginLoadsAndSavesTheSameBytes) {
  const std::vector<uint8_t> fixture = SavedByClap();
  ASSERT_EQ(fixture.size(), 28u);
  TEffect effect(2);
  ASSERT_TRUE(effect.LoadState(fixture.data(), fixture.size()));
  EXPECT_EQ(effect.Value(kParamInputGain), 13.75);
  EXPECT_EQ(effect.Value(kParamOutCeiling), -6.25);
  EXPECT_EQ(effect.Value(kParamSoftness), 4.0);
  for (uint32_t id = kFirstParamCount; id < kEffectParamCount; ++id) {
    EXPECT_EQ(effect.Value(id), EffectParamAt(id)->defaultValue) << "a row added later";
  }
  if (kEffectParamCount == kFirstParamCount) {
    EXPECT_EQ(Saved(effect), fixture);
  } else {
    const std::vector<uint8_t> saved = Saved(effect);
    ASSERT_GT(saved.size(), fixture.size());
    EXPECT_TRUE(std::equal(fixture.begin(), fixture.end(), saved.begin()))
        << "rows added later extend the state";
  }
  EXPECT_EQ(EffectStateSize(), Saved(TEffect(1)).size());
}

TEST(EffectState, MalformedStatesAreRefusedWithTheValuesKept) {
  const std::vector<uint8_t> good = SavedByClap();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double over = 24.5;
  const int32_t step6 = 6;
  std::vector<std::pair<const char*, std::vector<uint8_t>>> cases;
  cases.push_back({"empty", {}});
  cases.push_back({"header only", {good.begin(), good.begin() + 8}});
  cases.push_back({"two rows", {good.begin(), good.begin() + 24}});
  cases.push_back({"cut inside a row", {good.begin(), good.end() - 1}});
  auto longer = good;
  longer.push_back(0);
  cases.push_back({"a byte too many", longer});
  auto magic = good;
  magic[0] = 'h';
  cases.push_back({"magic", magic});
  auto version = good;
  version[4] = 2;
  cases.push_back({"version", version});
  auto nanGain = good;
  PutBytes(nanGain, 8, &nan, 8);
  cases.push_back({"NaN gain", nanGain});
  auto overGain = good;
  PutBytes(overGain, 8, &over, 8);
  cases.push_back({"gain above its range", overGain});
  auto badStep = good;
  PutBytes(badStep, 24, &step6, 4);
  cases.push_back({"step above its range", badStep});

  TEffect effect(2);
  effect.SetValue(kParamInputGain, -1.5);
  for (const auto& [what, bytes] : cases) {
    EXPECT_FALSE(effect.LoadState(bytes.data(), bytes.size())) << what;
    EXPECT_EQ(effect.Value(kParamInputGain), -1.5) << what;
    EXPECT_EQ(effect.Value(kParamOutCeiling), 0.0) << what;
    EXPECT_EQ(effect.Value(kParamSoftness), 0.0) << what;
  }
  EXPECT_FALSE(effect.LoadState(nullptr, 28));
  uint8_t small[16];
  EXPECT_EQ(effect.SaveState(small, sizeof small), 0u);
  EXPECT_EQ(effect.SaveState(nullptr, 64), 0u);
}

}  // namespace
